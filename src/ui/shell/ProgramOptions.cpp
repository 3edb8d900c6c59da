#include "ui/shell/ProgramOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace program_options {

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Watches your Linux servers over plain SSH."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("uitesting"),
        QStringLiteral("Starts without loading or saving anything and without starting monitoring.")));
}

} // namespace

Request informationRequest(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    // Options it does not know (Qt's own) are not errors here.
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help-all")))
        return Request::helpAll;
    if (parser.isSet(QStringLiteral("help")))
        return Request::help;
    if (parser.isSet(QStringLiteral("version")))
        return Request::version;
    return Request::none;
}

std::optional<int> answerInformationRequest(int& argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Request request = informationRequest(arguments);
    if (request == Request::none)
        return std::nullopt;
    // The texts name the program from the application object; no display
    // is needed for them.
    const QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    switch (request) {
    case Request::help:
        parser.showHelp(0);
    case Request::version:
        parser.showVersion();
    case Request::helpAll:
        // Only the parser's own processing prints the longer text.
        parser.process({ arguments.value(0), QStringLiteral("--help-all") });
        break;
    case Request::none:
        break;
    }
    return 0;
}

} // namespace program_options
