#pragma once
// `tumble prefs`: look at and edit the preference store from the command line (QA, tests).
#include <ostream>
#include <string>
#include <vector>

namespace tq {

// args are the words after `tumble prefs`:
//   [--data-dir DIR] dump | get KEY | set KEY int|float|string VALUE | delete KEY
// dump prints every value as one JSON object sorted by key,
//   {"KEY": {"type": "int", "value": 1}, ...}; get prints the value alone. Both end in a newline.
// The store lives in DIR (default: the user's data folder). Changes are saved before it returns.
// Returns the exit code: 0 done; 1 no such key, or the store cannot be read or saved;
// 2 bad usage or a value that does not parse. Errors are one line on err; lines the store
// logs while opening (a broken file moved aside) go to err too.
int runPrefsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tq
