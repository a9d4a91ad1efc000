// getrandom() for the web's C library, which has getentropy() (the browser's crypto source)
// but not this call; at most 256 bytes per getentropy() call.
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

ssize_t getrandom(void* buf, size_t len, unsigned int flags) {
    (void)flags;
    unsigned char* p = (unsigned char*)buf;
    size_t done = 0;
    while (done < len) {
        size_t n = len - done < 256 ? len - done : 256;
        if (getentropy(p + done, n) != 0) return done > 0 ? (ssize_t)done : -1;
        done += n;
    }
    return (ssize_t)done;
}
