#pragma once
// `tumble leveldata FILE [--resave OUT]`: reads FILE as a level data document and prints
// its records as JSON, one a line; with --resave, writes the container back to OUT with
// the game's own writer.
#include <ostream>
#include <string>
#include <vector>

namespace tq {

// args are the words after "leveldata". Exit code 0 when done; 1 with a one-line reason on
// err when a file cannot be read, parsed or written; 2 with a usage line on bad arguments.
int runLevelDataCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tq
