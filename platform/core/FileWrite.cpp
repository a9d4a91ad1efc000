/*
 * Writes the bytes to a sibling named after the target and the process id, and renames it into
 * place only once the stream has closed without error.
 */
#include "platform/core/FileWrite.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tq {

bool replaceFile(const std::string& file, std::string_view bytes) {
    const std::string temp = file + "." + std::to_string(::getpid()) + ".tmp";
    std::error_code ec;
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only here, so the check follows the close.
        o.close();
        if (!o) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace tq
