// Long names in a server's detail page, shown in the main window at its
// narrowest and default widths: the page never grows wider than its
// viewport, so the status pill, "Updated …", every metric card and the time
// range bar's buttons stay on screen; the header's names elide, whole in
// their tool tips. A wrapped error in the header breaks into lines of about
// equal length.

#include "DetailFixture.h"

#include "Screenshots.h"
#include "ShownText.h"
#include "WrappedLines.h"
#include "ssh/Keychain.h"
#include "ui/dashboard/MetricCard.h"
#include "ui/dashboard/TimeRangeBar.h"
#include "ui/detail/DetailHeader.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/MetricSections.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/factory/TarnelViewFactory.h"
#include "ui/shell/ElidedLabel.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QLabel>
#include <QPushButton>
#include <QFontMetricsF>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// One model, theme root and main window serve a whole test: servers are added to the fixture, then
// opened in the window, so the page is measured inside the layout it really gets there and not as
// a lone widget.
class DetailLongNamesTest : public ::testing::Test {
protected:
    // A name of `length` characters: words of a realistic length, or one
    // unbroken word (a host name, say).
    static QString nameOf(int length, bool spaced = true)
    {
        // Either word is 20 characters long, and whole words are appended until the name is long
        // enough. With 10 the result is "production". With 120 the spaced form is six words ending
        // in a blank, which trimmed() drops and the padding replaces with an x, so the length
        // still comes out at 120.
        const QString word = spaced ? QStringLiteral("production-database ") : QStringLiteral("production-database-");
        QString name;
        while (name.size() < length)
            name += word;
        return name.left(length).trimmed().leftJustified(length, QLatin1Char('x'));
    }

    // Shows the window at the given width, selects the server and lets events settle before
    // reading the current page, since the page depends on that selection. A page of another type
    // is recorded as a failure and comes back as null, because a gtest ASSERT can't be used in a
    // function that returns a value. Callers must therefore check the result before using it.
    ServerDetailView* openInWindow(const Server& server, int width)
    {
        window.resize(width, 700);
        window.show();
        window.select(SidebarSelection::ofServer(server.id));
        settleEvents();
        auto* view = qobject_cast<ServerDetailView*>(window.currentPage());
        EXPECT_NE(view, nullptr);
        if (view)
            waitForAnimations(view);
        return view;
    }

    // Where a widget lies across the page's viewport, in its coordinates.
    static QRect inViewport(const ServerDetailView* view, const QWidget* widget)
    {
        // The size is the widget's own and isn't clipped to the viewport, so a widget that runs
        // over an edge shows up as a rectangle reaching past it.
        return QRect(widget->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), widget->size());
    }

    // Declaration order matters here: root and window are built from the fixture's model, root
    // also from scheme, and window from factory. Members are destroyed in reverse, so the window
    // goes before the things it was given.
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
    TarnelViewFactory factory;
    MainWindow window { fixture.model(), factory };
};

} // namespace

TEST_F(DetailLongNamesTest, APageIsNeverWiderThanItsViewport)
{
    struct Case {
        QString what;
        int nameLength;
        int groupLength;
        bool spaced;
    };
    const QList<Case> cases {
        { QStringLiteral("short names"), 10, 10, true },
        { QStringLiteral("a 50-character name"), 50, 10, true },
        { QStringLiteral("a 120-character name"), 120, 10, true },
        { QStringLiteral("a 120-character name without a blank"), 120, 10, false },
        { QStringLiteral("a short name in a 50-character group"), 10, 50, true },
        { QStringLiteral("a short name in a 120-character group"), 10, 120, true },
        { QStringLiteral("120 characters each"), 120, 120, false },
    };
    int index = 0;
    for (const Case& c : cases) {
        // The last two characters give way to the case's index, so groups of equal length still
        // get different names: with length 10 the first is "producti00". The length stays what the
        // case asks for.
        const ServerGroup group = fixture.addGroup(nameOf(c.groupLength, c.spaced).left(c.groupLength - 2)
                + QString::number(index).rightJustified(2, QLatin1Char('0')),
            index);
        Server server = fixture.makeServer(nameOf(c.nameLength, c.spaced), group.id);
        server.hostname = nameOf(120, false).toLower();
        server.jumpHost = JumpHost { nameOf(120, false).toLower(), 2222, QStringLiteral("jump"), AuthMethod::sshKey(QStringLiteral("~/.ssh/id"))};
        server = fixture.addServer(server);
        // The daemon status and a first sample must be in the model before the page opens. The
        // metric cards checked below need a sample, and an empty list of them ends the test.
        setDaemon(fixture, server, DalvernStatus::notInstalled());
        pollWith(fixture, server, CannedSample());
        ++index;
        for (const int width : { 900, 1100 }) {
            const std::string context = c.what.toStdString() + " at " + std::to_string(width) + " px";
            ServerDetailView* view = openInWindow(server, width);
            ASSERT_NE(view, nullptr) << context;
            const QRect viewport = view->scrollArea()->viewport()->rect();
            EXPECT_LE(view->content()->width(), viewport.width()) << context;
            // Checked at both widths against the same 900: a long name must not raise the window's
            // minimum size, even while the window is wide enough to hide the effect.
            EXPECT_LE(window.minimumSizeHint().width(), 900) << context << ": the window may still be made 900 wide";
            DetailHeader* header = view->header();
            // Checks the horizontal extent and leaves the vertical one alone, as the page may
            // scroll down to a card. QRect::right() is the last column inside a rectangle, so
            // equal right edges still count as inside.
            const auto inside = [&](const QWidget* widget, const char* name) {
                const QRect at = inViewport(view, widget);
                EXPECT_TRUE(widget->isVisible()) << context << ": " << name;
                EXPECT_GE(at.left(), viewport.left()) << context << ": " << name;
                EXPECT_LE(at.right(), viewport.right()) << context << ": " << name;
            };
            inside(header->pill(), "the status pill");
            inside(header->updatedLine(), "\"Updated …\"");
            inside(view->timeRangeBar()->backButton(), "back");
            inside(view->timeRangeBar()->forwardButton(), "forward");
            inside(view->timeRangeBar()->nowButton(), "\"Now\"");
            const QList<MetricCard*> cards = view->metricGrid()->cards();
            ASSERT_FALSE(cards.isEmpty()) << context;
            for (const MetricCard* card : cards)
                inside(card, "a metric card");

            // Each name is shown whole or elided with the whole in its tool tip.
            const auto identityLine = [&](const char* name) {
                // The lookup goes by object name to a QLabel and then casts, so a missing label
                // and one that is a plain QLabel both end as null and fail here. The failure
                // doesn't stop the test; the uses below skip a null line.
                auto* line = qobject_cast<ElidedLabel*>(header->findChild<QLabel*>(QString::fromLatin1(name)));
                EXPECT_NE(line, nullptr) << context << ": " << name << " does not elide";
                return line;
            };
            for (const char* name : { "serverName", "groupName", "serverAddress", "jumpHost" }) {
                const ElidedLabel* line = identityLine(name);
                if (!line)
                    continue;
                EXPECT_LE(inViewport(view, line).right(), inViewport(view, header->pill()).left())
                    << context << ": " << name << " runs under the status column";
                // The tool tip has to follow the elision both ways: a name that fits must not
                // carry one that merely repeats it.
                if (line->isElided())
                    EXPECT_EQ(shownToolTip(line->toolTip()), line->text()) << context;
                else
                    EXPECT_TRUE(line->toolTip().isEmpty()) << context;
            }
            if (const ElidedLabel* name = identityLine("serverName")) {
                EXPECT_EQ(name->text(), server.name);
                // Ten characters must fit and 120 must not, at both widths. The 50-character case
                // asserts neither, since whether it fits may depend on the font and the width. In
                // every case text() has to return the whole name, elided or not.
                if (c.nameLength == 10)
                    EXPECT_FALSE(name->isElided()) << context;
                if (c.nameLength == 120)
                    EXPECT_TRUE(name->isElided()) << context;
            }
            if (const ElidedLabel* address = identityLine("serverAddress"))
                EXPECT_TRUE(address->isElided()) << context << ": a 120-character host name";
        }
        // The loop over widths ended at 1100, so the window goes back to 900 and settles before
        // the picture is taken.
        if (c.nameLength == 120 && c.groupLength == 120) {
            window.resize(900, 700);
            settleEvents();
            saveScreenshots(fixture.model(), &window, QStringLiteral("server-detail"), QStringLiteral("long-names-900"));
        }
    }
}

TEST_F(DetailLongNamesTest, AWrappedHeaderErrorBreaksIntoBalancedLines)
{
    Server server = fixture.addServer(fixture.makeServer(QStringLiteral("web-1")));
    setDaemon(fixture, server, DalvernStatus::notInstalled());
    pollWith(fixture, server, CannedSample());
    // A good poll comes first and the clock then moves on, so the failures below meet a server
    // that already has a sample.
    fixture.clock().advance(30);
    const QStringList failures { Keychain::KeychainLocked::text(),
        QStringLiteral("Command failed (exit 255): @@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                       "Host key verification failed."),
        QStringLiteral("Connection refused") };
    for (const QString& failure : failures) {
        fixture.pollFailing(server, failure);
        ServerDetailView* view = openInWindow(server, 900);
        ASSERT_NE(view, nullptr);
        DetailLabel* line = view->header()->errorLine();
        ASSERT_TRUE(line->isVisible());
        const QString error = line->text();
        // Compared with the error the model stores, not with the string fed in, so the label is
        // held to the model's wording even if the message was changed on its way there.
        EXPECT_EQ(error, fixture.model().connectionErrors().value(server.id));
        EXPECT_LE(line->width(), 280);
        // Laid out as the label draws it: no line holds a single word, and the
        // shortest is at least half as long as the longest.
        const QStringList lines = wrappedLines(error, line->font(), line->contentsRect().width());
        // More than two lines ends the test here, before the balance is measured.
        ASSERT_LE(lines.size(), 2) << error.toStdString();
        EXPECT_TRUE(noWordAlone(lines)) << lines.join(QLatin1Char('|')).toStdString();
        const QFontMetricsF metrics(line->font());
        double shortest = 1e9;
        double longest = 0;
        for (const QString& text : lines) {
            shortest = std::min(shortest, metrics.horizontalAdvance(text));
            longest = std::max(longest, metrics.horizontalAdvance(text));
        }
        // With widths of 200 and 110 this holds, as 220 is at least 200; with 200 and 90 it fails.
        // An error that fits on one line passes, because shortest and longest are then the same.
        EXPECT_GE(shortest * 2, longest) << error.toStdString();
        if (failure == Keychain::KeychainLocked::text())
            saveScreenshots(fixture.model(), view->header(), QStringLiteral("detail-header"), QStringLiteral("keyring-locked"));
    }
}
