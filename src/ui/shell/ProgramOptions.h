#pragma once

// The command line. "--help" ("-h"), "--help-all" and "--version" ("-v")
// print the standard texts to standard output and end the program with 0,
// before any window, instance lock or data file; "--uitesting", listed in the
// help, is test mode (TarnelApp). Anything else, Qt's own options such as
// "-platform" among them, passes on to the application untouched.
//
//   if (const std::optional<int> code = program_options::answerInformationRequest(argc, argv))
//       return *code;
//   QApplication app(argc, argv);

#include <QStringList>

#include <optional>

namespace program_options {

enum class Request { none, help, helpAll, version };

// What the arguments (the program's path first) ask to be printed. A word
// with one dash is one option ("-platform" is not "-p -l -a …"), so none of
// Qt's options reads as "-h" or "-v".
Request informationRequest(const QStringList& arguments);

// Prints what was asked for and answers the exit code; nothing when the
// program is to run. Needs the application's name and version set.
std::optional<int> answerInformationRequest(int& argc, char** argv);

} // namespace program_options
