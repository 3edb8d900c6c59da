// Texts from a server (its output, its daemon's version and installer's
// messages, container, image, volume and mount names) draw as written in the detail
// view, its daemon banner and its confirmations: markup in them stays
// literal.

#include "DetailFixture.h"

#include "ModelTestAccess.h"
#include "Screenshots.h"
#include "ShownText.h"
#include "ui/detail/DaemonBanners.h"
#include "ui/detail/DaemonSection.h"
#include "ui/detail/DetailWidgets.h"
#include "ui/detail/ServerDetailView.h"
#include "ui/shell/SystemColorScheme.h"
#include "ui/shell/TarnelThemeRoot.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A complete tag pair, so that a label which detects rich text takes it for HTML. Drawn that way
// the tags vanish and only a large "x" is left, which is how a leak differs from the literal text.
const QString hostile = QStringLiteral("<h1>x</h1>");

// The theme root is built from the model and the scheme, so both must be declared before it;
// members are also destroyed in reverse order, root first. No view is kept here: each test makes
// the widgets it scans.
class ServerTextShownTest : public ::testing::Test {
protected:
    FixtureModel fixture;
    SystemColorScheme scheme { false };
    TarnelThemeRoot root { fixture.model(), &scheme };
};

// Checks two things, as either alone could mislead: the text must be found in at least atLeast
// places, or a widget that dropped it would pass, and none of those places may interpret its tags.
void expectLiteral(const QWidget* widget, const QString& sink, int atLeast = 1)
{
    const MarkupScan scan = scanForMarkup(widget, hostile);
    EXPECT_GE(scan.sinks, atLeast) << sink.toStdString() << ": the hostile text is not shown at all";
    EXPECT_TRUE(scan.leaks.isEmpty()) << sink.toStdString() << ": " << scan.leaks.join(QStringLiteral("; ")).toStdString();
}

} // namespace

TEST_F(ServerTextShownTest, ServerTextsDrawTheirTagsLiterally)
{
    struct Case {
        QString sink;
        // Prepares the server as the sink needs it.
        std::function<void(const Server&)> prepare;
        // The widget that shows the text, kept alive while it is scanned.
        std::function<std::shared_ptr<QWidget>(const Server&)> show;
    };
    // Returns the view as a plain QWidget so that all cases share one signature. The cast shares
    // ownership, so the view lives as long as the returned pointer.
    const auto detailView = [this](const Server& s) {
        auto view = std::make_shared<ServerDetailView>(fixture.model(), s);
        view->resize(900, 1400);
        view->show();
        settleEvents();
        return std::static_pointer_cast<QWidget>(view);
    };
    const QList<Case> cases {
        { QStringLiteral("uptime, container, image, volume and mount names"),
            [this](const Server& s) {
                setDaemon(fixture, s, DalvernStatus::notInstalled());
                CannedSample sample;
                sample.uptime = hostile;
                sample.tag = hostile;
                sample.volumes = { hostile };
                // The tags follow an ordinary path, so this mount's name has its markup in the
                // middle of the text and not at its start.
                sample.mounts = { QStringLiteral("/"), QStringLiteral("/srv/") + hostile };
                pollWith(fixture, s, sample);
            },
            detailView },
        { QStringLiteral("installer's warning line"),
            [this](const Server& s) {
                setDaemon(fixture, s, DalvernStatus::notInstalled());
                pollWith(fixture, s, CannedSample());
                // The hostile text has to stand on a "warning:" line, since that is the line of
                // the output the banner picks out to show.
                AppViewModelTestAccess::setPendingDaemonInstall(fixture.model(), s.id,
                    PendingDaemonInstall::installing(QStringLiteral("Preparing...\nwarning: ") + hostile + QStringLiteral("\n")));
            },
            detailView },
        { QStringLiteral("installer's failure"),
            [this](const Server& s) {
                setDaemon(fixture, s, DalvernStatus::notInstalled());
                pollWith(fixture, s, CannedSample());
                AppViewModelTestAccess::setPendingDaemonInstall(fixture.model(), s.id,
                    PendingDaemonInstall::failed(QStringLiteral("sudo: ") + hostile));
            },
            detailView },
        { QStringLiteral("daemon version in the daemon section"),
            [this](const Server& s) {
                // The tags come after a leading digit, so the version begins as a number and
                // carries its markup behind it.
                setDaemon(fixture, s, DalvernStatus::installed(QStringLiteral("8") + hostile, std::nullopt));
                pollWith(fixture, s, CannedSample());
            },
            [this](const Server& s) { return std::shared_ptr<QWidget>(std::make_shared<DaemonSection>(fixture.model(), s)); } },
        { QStringLiteral("daemon version in the update banner"),
            [this](const Server& s) {
                setDaemon(fixture, s, DalvernStatus::installed(QStringLiteral("7") + hostile, std::nullopt));
                pollWith(fixture, s, CannedSample());
            },
            [this](const Server& s) {
                return std::shared_ptr<QWidget>(std::make_shared<ServerDaemonUpdateBanner>(fixture.model(), s));
            } },
        { QStringLiteral("daemon version in the upgrade confirmation"),
            [this](const Server& s) {
                setDaemon(fixture, s, DalvernStatus::installed(QStringLiteral("7") + hostile, std::nullopt));
                pollWith(fixture, s, CannedSample());
            },
            [this](const Server& s) {
                auto section = std::make_shared<DaemonSection>(fixture.model(), s);
                // The confirmation is reached as a user would reach it, by the button. The click
                // has to return with the box still open; a box running its own event loop would
                // hold the test here.
                section->reinstallButton()->click();
                settleEvents();
                // An EXPECT, because gtest's ASSERT macros return without a value and cannot be
                // used in a lambda that returns one. The loop below therefore tests for the box
                // again.
                EXPECT_NE(section->confirmation(), nullptr);
                return std::shared_ptr<QWidget>(section);
            } },
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a server of its own, hostile-0, hostile-1 and so on, so a daemon status
        // or pending install set for one cannot show up in the next.
        const Server s = fixture.addServer(fixture.makeServer(QStringLiteral("hostile-%1").arg(index++)));
        c.prepare(s);
        const std::shared_ptr<QWidget> widget = c.show(s);
        expectLiteral(widget.get(), c.sink);
        // Only the upgrade case leaves a box open. The other section case has none, and for the
        // remaining widgets the cast gives null.
        if (auto* section = dynamic_cast<DaemonSection*>(widget.get()); section && section->confirmation()) {
            expectLiteral(section->confirmation(), c.sink + QStringLiteral(" (the box)"));
            // Rejecting closes the box without agreeing to the reinstall, and does so before the
            // section goes out of scope at the end of the round.
            section->confirmation()->reject();
            settleEvents();
        }
    }
}

// The building blocks every view's labels come from.
TEST_F(ServerTextShownTest, DetailLabelsDrawTheirTextAsWritten)
{
    DetailLabel label(hostile, textFont(TextStyle::body), ThemeColor::label);
    EXPECT_EQ(shownText(&label), hostile);
    // A text set later has to stay literal just as the one given to the constructor does, so both
    // ways in are tried.
    label.setTextIfChanged(QStringLiteral("<b>y</b>"));
    EXPECT_EQ(shownText(&label), QStringLiteral("<b>y</b>"));
    MiddleElidedLabel elided(hostile, textFont(TextStyle::body), ThemeColor::label);
    EXPECT_EQ(shownText(&elided), hostile);
    InfoItem item(QStringLiteral("Uptime"));
    item.setValue(hostile);
    // The item holds a title and a value; only the value is hostile, so one place showing it is
    // enough.
    expectLiteral(&item, QStringLiteral("info item"));
}
