// Control characters never reach the terminal: every printed line is
// sanitised, and what is not a control character comes through unchanged.

#include "model/PerfProbe.h"
#include "model/PersistenceService.h"
#include "model/TerminalText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// Carriage return and newline become \r and \n; the others become \x and two uppercase hex digits,
// so DEL is \x7F. U+00A0, just past the C1 range, is kept.
TEST(TerminalText, ControlCharactersBecomeVisibleEscapes)
{
    struct Case {
        QString text;
        QString shown;
    };
    // Held apart from the text that follows it: in a single literal the hex escape would take in
    // the next digit, and \x9b2J would read as \x9b2 and J.
    const QChar csi(char16_t(0x9b));
    const std::vector<Case> cases {
        { QStringLiteral("plain / text: 42%"), QStringLiteral("plain / text: 42%") },
        { QString(), QString() },
        // C0, including NUL, BEL, backspace, ESC and the ends of lines.
        { QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("a\\x00b") },
        { QStringLiteral("\x1b]0;owned\x07title"), QStringLiteral("\\x1B]0;owned\\x07title") },
        { QStringLiteral("\x1b[2J\x1b[1;1H"), QStringLiteral("\\x1B[2J\\x1B[1;1H") },
        { QStringLiteral("up 3 days\rAlert"), QStringLiteral("up 3 days\\rAlert") },
        { QStringLiteral("line 1\nline 2"), QStringLiteral("line 1\\nline 2") },
        { QStringLiteral("back\bspace\x0b\x0c\x1f"), QStringLiteral("back\\x08space\\x0B\\x0C\\x1F") },
        // Tab only moves along the line: kept.
        { QStringLiteral("a\tb"), QStringLiteral("a\tb") },
        // DEL and the C1 range, the one-byte CSI among them.
        { QStringLiteral("x\x7fy"), QStringLiteral("x\\x7Fy") },
        { csi + QStringLiteral("2J"), QStringLiteral("\\x9B2J") },
        { QString(QChar(char16_t(0x80))) + QChar(char16_t(0x9f)), QStringLiteral("\\x80\\x9F") },
        // Everything else is kept as it is.
        { QString(QChar(char16_t(0xa0))) + QStringLiteral("caf\u00e9 \u2500\u2500 \u65e5\u672c \U0001F600 \uFFFD"),
            QString(QChar(char16_t(0xa0))) + QStringLiteral("caf\u00e9 \u2500\u2500 \u65e5\u672c \U0001F600 \uFFFD") },
        { QStringLiteral("C:\\x1B is not an escape"), QStringLiteral("C:\\x1B is not an escape") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A backslash already in the text is not escaped, so a literal \x1B and an escaped ESC
        // look alike. The result is for reading and can't be turned back into the original.
        EXPECT_EQ(terminal::sanitized(c.text), c.shown);
        EXPECT_EQ(terminal::sanitized(c.shown), c.shown); // escapes pass a second time unchanged
    }
}

TEST(TerminalText, PrintedLinesCarryNoControlCharacters)
{
    // The capture has to start before anything is printed; fetching the captured text also ends
    // it.
    testing::internal::CaptureStdout();
    terminal::printLine(stdout, QStringLiteral("Alert (Critical) web: Disk /mnt/\x1b]2;x\x07 at 97%"));
    terminal::printLines(stdout, { QStringLiteral("first\r"), QStringLiteral("second \u00e9") });
    // The only raw newlines are the ones that end each printed line; the carriage return inside
    // "first" shows as an escape. The accented letter arrives as its two UTF-8 bytes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Alert (Critical) web: Disk /mnt/\\x1B]2;x\\x07 at 97%\nfirst\\r\nsecond \xc3\xa9\n");
}

TEST(TerminalText, ThePerformanceReportIsSanitised)
{
    PerfProbe probe;
    // The counter's name carries both forms of the control sequence introducer: ESC with a
    // bracket, and the single character U+009B.
    probe.count(QStringLiteral("poll \x1b[2J") + QChar(char16_t(0x9b)) + QStringLiteral("H"));
    testing::internal::CaptureStderr();
    probe.report();
    const std::string report = testing::internal::GetCapturedStderr();
    // The space after H belongs to the report, which puts one behind the name.
    EXPECT_NE(report.find("poll \\x1B[2J\\x9BH "), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    // U+009B is the byte pair C2 9B in UTF-8. A lone 9B could be part of an ordinary character, so
    // the pair is searched for.
    EXPECT_EQ(report.find("\xc2\x9b"), std::string::npos);
}

TEST(TerminalText, TheLoadFailureLineIsSanitised)
{
    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/alerts.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The decoding error quotes the bad value.
    file.write(R"([{"id": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D", "serverId": "6F1C1F9E-0D1E-4A5B-9C8D-7E6F5A4B3C2D",
        "serverName": "s", "timestamp": "2026-01-01T00:00:00Z", "severity": "\u001b]0;x\u0007\u009b2J",
        "category": "cpu", "message": "m", "isRead": false}])");
    // Closing flushes the buffered text, so that load() finds the complete file.
    file.close();
    testing::internal::CaptureStdout();
    const auto loaded = PersistenceService(dir.path()).load();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Must stop the test on failure, since the next check indexes the first error.
    ASSERT_EQ(loaded.errors.size(), 1);
    // Escaping happens on the way to the terminal, so other code that prints these errors has to
    // sanitise them itself.
    EXPECT_TRUE(loaded.errors[0].contains(QChar(char16_t(0x1b)))); // the error itself is unchanged
    EXPECT_NE(printed.find("Failed to load data: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("\\x1B]0;x\\x07\\x9B2J"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
    EXPECT_EQ(printed.find("\xc2\x9b"), std::string::npos);
}
