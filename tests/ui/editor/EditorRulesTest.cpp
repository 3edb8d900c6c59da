// The editor's plain rules: enabling, the key list and its menu, path
// abbreviation, the form of a stored server, password placeholders and the
// passwords a test uses, "Copy from", and the interval, port, threshold and
// timing values.

#include "EditorTestKit.h"
#include "model/AlertTimingOption.h"
#include "ui/editor/EditorRules.h"
#include "ui/editor/KeyPaths.h"
#include "ui/editor/ServerEditForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the editor's decisions without opening a window: plain values go into the rule functions
// or into a ServerEditForm, and the results are compared with fixed expectations. The form is the
// part with state: it is filled from a stored server, its fields are then changed one after
// another, and it is asked for the server, jump host or passwords that those fields now make. In
// the form tests the order of the steps therefore matters, as later checks build on earlier
// changes. Only the key list reads real files, from a folder made for the test.
Server named(const QString& name, const QString& host)
{
    Server server = Server::makeNew();
    server.name = name;
    server.hostname = host;
    return server;
}

// Makes a whole endpoint in one expression, so that host, port, user and login method can be
// compared in one go, as the end of CopyFrom does.
JumpHost endpoint(const QString& host, qint64 port, const QString& user, AuthMethod auth)
{
    return JumpHost { host, port, user, auth };
}

} // namespace

TEST(EditorRulesTest, EnablingRules)
{
    // Testing a connection needs a host, saving needs a name as well. Only emptiness counts,
    // without trimming: two spaces in both fields enable everything. A running test disables all
    // eight controls, while a running removal leaves the content and the trust control enabled.
    const struct {
        const char* name;
        const char* host;
        bool testing;
        bool removing;
        EditorControls expected;
    } cases[] = {
        // content, cancel, test, save, trust, remove button, remove toggle, dismiss
        { "web", "web.example", false, false, { true, true, true, true, true, true, true, true } },
        { "", "", false, false, { true, true, false, false, true, true, true, true } },
        { "", "web.example", false, false, { true, true, true, false, true, true, true, true } },
        { "  ", "  ", false, false, { true, true, true, true, true, true, true, true } },
        { "web", "web.example", true, false, { false, false, false, false, false, false, false, false } },
        { "web", "web.example", false, true, { true, false, false, false, true, false, false, false } },
    };
    for (const auto& c : cases) {
        const Server server = named(QString::fromLatin1(c.name), QString::fromLatin1(c.host));
        // The inputs are printed on failure because the rows share this one line and couldn't be
        // told apart otherwise.
        EXPECT_EQ(editor_rules::controls(server, c.testing, c.removing), c.expected)
            << "'" << c.name << "' '" << c.host << "' testing " << c.testing << " removing " << c.removing;
    }
    EXPECT_EQ(editor_rules::title(true), QStringLiteral("Add Server"));
    EXPECT_EQ(editor_rules::title(false), QStringLiteral("Edit Server"));
    // These two are the starting heights that the next test grows or limits.
    EXPECT_EQ(editor_rules::idealHeight(true), 680);
    EXPECT_EQ(editor_rules::idealHeight(false), 460);
}

// The dialog's height: its ideal one (680 with the advanced card open, 460
// closed), grown to show everything down to the end of that card, within its
// bounds and within the screen's room, unless that room is below the minimum.
TEST(EditorRulesTest, FittedHeight)
{
    struct Case {
        bool showAdvanced;
        int advancedShown;
        int screenRoom;
        int expected;
    };
    // The larger of ideal and shown height is held between 440 and 1100, then cut to the screen.
    // For example, 900 shown with the card open beats 680, but a room of 728 cuts it to 728; a
    // room of 400 is below the minimum, so 440 stands. With 1400 shown, the upper bound gives
    // 1100.
    const QList<Case> cases {
        { false, 300, 2000, 460 },
        { false, 600, 2000, 600 },
        { false, 1400, 2000, 1100 },
        { true, 600, 2000, 680 },
        { true, 900, 2000, 900 },
        { true, 900, 728, 728 },
        { false, 300, 728, 460 },
        { true, 900, 400, 440 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor_rules::fittedHeight(c.showAdvanced, c.advancedShown, c.screenRoom), c.expected)
            << c.showAdvanced << " " << c.advancedShown << " " << c.screenRoom;
}

TEST(EditorRulesTest, KeyListAndOrder)
{
    // A file is listed only when its ".pub" partner is there too: "id_rsa" has none, and
    // "deploy.pub" has no private half. Hidden files and "config" stay out even with a partner.
    KeyFolder keys;
    for (const char* name : { "id_ed25519", "id_ed25519.pub", "id_rsa", "deploy.pub", ".hidden", ".hidden.pub", "config",
             "config.pub", "known_hosts", "authorized_keys", "b_key", "b_key.pub", "B_key", "B_key.pub", "a_key", "a_key.pub" })
        keys.touch(QString::fromLatin1(name));
    const QString folder = keys.sshFolder();
    // The order is by character code, not by language: capital "B_key" comes before "a_key", and
    // "b_key" after it.
    EXPECT_EQ(key_paths::privateKeyPaths(folder),
        (QStringList { folder + QStringLiteral("/B_key"), folder + QStringLiteral("/a_key"), folder + QStringLiteral("/b_key"),
            folder + QStringLiteral("/id_ed25519") }));
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_EQ(key_paths::privateKeyPaths(keys.home() + QStringLiteral("/missing")), QStringList());
}

TEST(EditorRulesTest, AbbreviationAtAFolderBoundary)
{
    // The home folder must match up to a slash or the end of the path: "/home/al" is a prefix of
    // "/home/alice" but must not shorten it. A slash at the end of the home folder makes no
    // difference, and a home of "/" shortens nothing, or else every absolute path would get a
    // tilde.
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        { "/home/al/.ssh/id_rsa", "/home/al", "~/.ssh/id_rsa" },
        { "/home/al/.ssh/id_rsa", "/home/al/", "~/.ssh/id_rsa" },
        { "/home/alice/.ssh/id_rsa", "/home/al", "/home/alice/.ssh/id_rsa" },
        { "/home/al", "/home/al", "~" },
        { "/etc/ssh/key", "/home/al", "/etc/ssh/key" },
        { "~/.ssh/id_rsa", "/home/al", "~/.ssh/id_rsa" },
        { "/etc/ssh/key", "/", "/etc/ssh/key" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_paths::abbreviated(QString::fromLatin1(c.path), QString::fromLatin1(c.home)), QString::fromLatin1(c.shown))
            << c.path << " in " << c.home;
}

TEST(EditorRulesTest, KeyMenuItems)
{
    const QString home = QStringLiteral("/home/al");
    const QStringList keys { QStringLiteral("/home/al/.ssh/id_rsa"), QStringLiteral("/home/al/.ssh/work") };
    // An item is the text shown, then the path it stands for. Only the text is abbreviated; the
    // path stays as it was given.
    const KeyMenuItem rsa { QStringLiteral("~/.ssh/id_rsa"), QStringLiteral("/home/al/.ssh/id_rsa") };
    const KeyMenuItem work { QStringLiteral("~/.ssh/work"), QStringLiteral("/home/al/.ssh/work") };
    // The current path listed: no extra item.
    EXPECT_EQ(key_paths::menuItems(keys, QStringLiteral("/home/al/.ssh/work"), home), (QList<KeyMenuItem> { rsa, work }));
    // "~/.ssh/id_rsa" is text, never a listed path: it comes last, with the same text as the listed key.
    EXPECT_EQ(key_paths::menuItems(keys, QStringLiteral("~/.ssh/id_rsa"), home),
        (QList<KeyMenuItem> { rsa, work, { QStringLiteral("~/.ssh/id_rsa"), QStringLiteral("~/.ssh/id_rsa") } }));
    // A chosen file outside the home folder shows as it is.
    EXPECT_EQ(key_paths::menuItems({}, QStringLiteral("/opt/keys/ci"), home),
        (QList<KeyMenuItem> { { QStringLiteral("/opt/keys/ci"), QStringLiteral("/opt/keys/ci") } }));
    // An empty current path adds no item, so without keys the menu is empty.
    EXPECT_EQ(key_paths::menuItems({}, QString(), home), QList<KeyMenuItem>());
}

TEST(EditorRulesTest, FormOfAStoredServer)
{
    Server byPassword = named(QStringLiteral("db"), QStringLiteral("db.example"));
    byPassword.authMethod = AuthMethod::password();
    const ServerEditForm passwordForm = ServerEditForm::forServer(byPassword, false);
    EXPECT_TRUE(passwordForm.usePassword);
    // A password login carries no key path, so the form fills in the usual one, ready for a switch
    // to key login. The jump fields get their defaults in the same way.
    EXPECT_EQ(passwordForm.sshKeyPath, QStringLiteral("~/.ssh/id_rsa"));
    EXPECT_FALSE(passwordForm.useJumpHost);
    EXPECT_EQ(passwordForm.jumpPort, 22);
    EXPECT_EQ(passwordForm.jumpUsername, QStringLiteral("root"));
    EXPECT_EQ(passwordForm.jumpKeyPath, QStringLiteral("~/.ssh/id_rsa"));

    Server behindJump = named(QStringLiteral("app"), QStringLiteral("10.0.0.5"));
    behindJump.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/app"));
    // The two logins differ on purpose, a key for the server and a password for the jump host, so
    // that mixing them up would show.
    behindJump.jumpHost = endpoint(QStringLiteral("bastion"), 2200, QStringLiteral("ops"), AuthMethod::password());
    const ServerEditForm jumpForm = ServerEditForm::forServer(behindJump, false);
    EXPECT_FALSE(jumpForm.usePassword);
    EXPECT_EQ(jumpForm.sshKeyPath, QStringLiteral("/keys/app"));
    EXPECT_TRUE(jumpForm.useJumpHost);
    EXPECT_TRUE(jumpForm.jumpUsePassword);
    EXPECT_EQ(jumpForm.jumpKeyPath, QStringLiteral("~/.ssh/id_rsa"));
    // Reading a server into the form and building it again without edits must give back an equal
    // server, otherwise opening and saving would change it.
    EXPECT_EQ(jumpForm.candidateServer(), behindJump);

    // A jump host switched on with an empty host, or switched off, is no jump host.
    ServerEditForm form = jumpForm;
    form.jumpHostname.clear();
    EXPECT_EQ(form.candidateServer().jumpHost, std::nullopt);
    form = jumpForm;
    form.useJumpHost = false;
    EXPECT_EQ(form.candidateServer().jumpHost, std::nullopt);
    // Again no trimming: a host of two spaces isn't empty, so it does make a jump host, with the
    // spaces kept.
    form.jumpHostname = QStringLiteral("  ");
    form.useJumpHost = true;
    EXPECT_EQ(form.candidateServer().jumpHost->hostname, QStringLiteral("  "));
}

TEST(EditorRulesTest, PlaceholdersAndTheCandidatePasswords)
{
    Server server = named(QStringLiteral("db"), QStringLiteral("db.example"));
    server.authMethod = AuthMethod::password();
    ServerEditForm form = ServerEditForm::forServer(server, false);
    const JumpHost target = form.targetEndpoint();
    // A stored password is kept together with the endpoint it was saved for. The form compares
    // that endpoint with its present fields before it offers the password.
    form.savedPasswords.target = SSHPasswords::Login { target, std::nullopt, QStringLiteral("stored") };
    // Reads the form anew at every call, so the same lambda shows the effect of the changes below.
    const auto placeholder = [&] {
        return editor_rules::passwordPlaceholder(form.matchingSavedPasswords().target.has_value());
    };

    EXPECT_EQ(placeholder(), QStringLiteral("Leave blank to keep saved password"));
    EXPECT_EQ(form.candidatePasswords().target->password, QStringLiteral("stored"));
    // Another port is another endpoint, so the password for port 22 no longer fits. It isn't
    // dropped, though: putting 22 back below makes it usable again.
    form.server.port = 2222;
    EXPECT_EQ(placeholder(), QStringLiteral("SSH login password"));
    EXPECT_FALSE(form.candidatePasswords().target); // the test then asks for one
    form.server.port = 22;
    EXPECT_EQ(placeholder(), QStringLiteral("Leave blank to keep saved password"));
    // Host, user, mode and a jump host in front each make the stored password unusable.
    for (const auto& change : std::initializer_list<std::function<void(ServerEditForm&)>> {
             [](ServerEditForm& f) { f.server.hostname = QStringLiteral("db2.example"); },
             [](ServerEditForm& f) { f.server.username = QStringLiteral("admin"); },
             [](ServerEditForm& f) { f.usePassword = false; },
             [](ServerEditForm& f) {
                 f.useJumpHost = true;
                 f.jumpHostname = QStringLiteral("bastion");
             } }) {
        // Works on a copy, so one change can't hide the effect of the next, and the form itself
        // still matches afterwards.
        ServerEditForm changed = form;
        change(changed);
        EXPECT_FALSE(changed.matchingSavedPasswords().target);
        EXPECT_FALSE(changed.candidatePasswords().target);
    }
    // A typed password wins.
    form.sshPassword = QStringLiteral("typed");
    EXPECT_EQ(form.candidatePasswords().target->password, QStringLiteral("typed"));

    // The jump host's stored password fits only its unchanged endpoint.
    form.useJumpHost = true;
    form.jumpHostname = QStringLiteral("bastion");
    form.jumpUsePassword = true;
    // The host and the switch must be set before this line: without them formJumpHost is empty and
    // must not be dereferenced.
    form.savedPasswords.jump = SSHPasswords::Login { *form.formJumpHost(), std::nullopt, QStringLiteral("jump") };
    EXPECT_TRUE(form.matchingSavedPasswords().jump);
    EXPECT_EQ(form.candidatePasswords().jump->password, QStringLiteral("jump"));
    // Changing the jump user alone is enough to lose the match.
    form.jumpUsername = QStringLiteral("ops");
    EXPECT_FALSE(form.matchingSavedPasswords().jump);
    EXPECT_FALSE(form.candidatePasswords().jump);

    // A server with nothing stored.
    const ServerEditForm fresh = ServerEditForm::forServer(server, true);
    // Same server and login as above, but a new form starts without saved passwords, so there is
    // nothing to match.
    EXPECT_FALSE(fresh.matchingSavedPasswords().target);
}

TEST(EditorRulesTest, CopyFrom)
{
    Server edited = named(QStringLiteral("edited"), QStringLiteral("edited.example"));
    Server keyed = named(QStringLiteral("keyed"), QStringLiteral("keyed.example"));
    keyed.port = 2022;
    keyed.username = QStringLiteral("ops");
    keyed.authMethod = AuthMethod::sshKey(QStringLiteral("/keys/ops"));
    // The source has a jump host of its own, "far", to show that it isn't copied: the copy takes
    // the server's own address and login.
    keyed.jumpHost = endpoint(QStringLiteral("far"), 22, QStringLiteral("x"), AuthMethod::password());
    Server byPassword = named(QStringLiteral("pw"), QStringLiteral("pw.example"));
    byPassword.authMethod = AuthMethod::password();
    const QList<Server> servers { edited, keyed, byPassword };

    // The edited server is left out of its own list, since it can't be its own jump host. With no
    // other server, only the manual entry remains, which has no id.
    EXPECT_EQ(copyFromItems({ edited }, edited.id), (QList<CopyFromItem> { { QStringLiteral("Manual entry"), std::nullopt } }));
    EXPECT_EQ(copyFromItems(servers, edited.id),
        (QList<CopyFromItem> { { QStringLiteral("Manual entry"), std::nullopt }, { QStringLiteral("keyed"), keyed.id },
            { QStringLiteral("pw"), byPassword.id } }));

    ServerEditForm form = ServerEditForm::forServer(edited, false);
    // Values set in advance, to see which of them a copy replaces and which it keeps.
    form.jumpPassword = QStringLiteral("typed");
    form.jumpKeyPath = QStringLiteral("/keys/previous");
    // Neither the manual entry, which has no id, nor an unknown id copies anything: the result is
    // false and the typed password stays.
    EXPECT_FALSE(form.copyJumpHost(servers, std::nullopt));
    EXPECT_FALSE(form.copyJumpHost(servers, QUuid::createUuid()));
    EXPECT_EQ(form.jumpPassword, QStringLiteral("typed"));

    ASSERT_TRUE(form.copyJumpHost(servers, byPassword.id));
    EXPECT_EQ(form.jumpHostname, QStringLiteral("pw.example"));
    EXPECT_TRUE(form.jumpUsePassword);
    // A password login brings no key path, so the previous one is kept. The typed password is
    // cleared, as it belonged to another host.
    EXPECT_EQ(form.jumpKeyPath, QStringLiteral("/keys/previous"));
    EXPECT_TRUE(form.jumpPassword.isEmpty());

    ASSERT_TRUE(form.copyJumpHost(servers, keyed.id));
    EXPECT_EQ(form.formJumpHost(), std::nullopt); // the switch stays as it was: off
    // Copying had filled the fields already; switching on is all it takes for them to count.
    form.useJumpHost = true;
    EXPECT_EQ(form.formJumpHost(), endpoint(QStringLiteral("keyed.example"), 2022, QStringLiteral("ops"),
                                       AuthMethod::sshKey(QStringLiteral("/keys/ops"))));
}

TEST(EditorRulesTest, IntervalPortThresholdAndTimingValues)
{
    const QLocale c = QLocale::c();
    // German writes the decimal point as a comma, so "2,5" is a number here.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("30"), c), 30.0);
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("2.5"), c), 2.5);
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("2,5"), german), 2.5);
    // Anything below one second is raised to 1 instead of being refused, negative values included.
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("0.5"), c), 1.0);
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("-10"), c), 1.0);
    // Grouped digits are refused, so "1,000" is read neither as a thousand nor as one.
    EXPECT_EQ(editor_rules::parsedInterval(QStringLiteral("1,000"), c), std::nullopt);
    // Words and empty text are no numbers, and "1e400" is too large for a double. Infinity and NaN
    // must be refused as well, since they make no usable interval.
    for (const char* text : { "", "abc", "nan", "inf", "-inf", "1e400" })
        EXPECT_EQ(editor_rules::parsedInterval(QString::fromLatin1(text), c), std::nullopt) << text;
    EXPECT_EQ(editor_rules::intervalText(60, c), QStringLiteral("60"));
    EXPECT_EQ(editor_rules::intervalText(2.5, german), QStringLiteral("2,5"));
    // Written without a group separator, because parsedInterval would refuse the text otherwise.
    EXPECT_EQ(editor_rules::intervalText(12000, c), QStringLiteral("12000"));

    EXPECT_EQ(editor_rules::parsedPort(QStringLiteral("2222"), c), 2222);
    // Parsing only turns text into a whole number: 0 and 70000 come through although neither is a
    // usable TCP port.
    EXPECT_EQ(editor_rules::parsedPort(QStringLiteral("0"), c), 0);
    EXPECT_EQ(editor_rules::parsedPort(QStringLiteral("70000"), c), 70000);
    EXPECT_EQ(editor_rules::parsedPort(QStringLiteral("22a"), c), std::nullopt);
    EXPECT_EQ(editor_rules::portText(22222, c), QStringLiteral("22222"));

    EXPECT_EQ(editor_rules::thresholdText(85), QStringLiteral("85%"));
    // Text and slider treat the same half differently: 72.5 reads "72%" here but puts the slider
    // at 73 below.
    EXPECT_EQ(editor_rules::thresholdText(72.5), QStringLiteral("72%"));
    EXPECT_EQ(editor_rules::thresholdText(-0.5), QStringLiteral("0%"));
    // A value beyond the 64-bit range is held at the largest integer, as converting it directly
    // would be undefined in C++.
    EXPECT_EQ(editor_rules::thresholdText(1e300), QStringLiteral("9223372036854775807%"));
    EXPECT_EQ(editor_rules::thresholdSliderPosition(72.5), 73);
    // The slider ends at 100, so a larger stored threshold is shown at its end.
    EXPECT_EQ(editor_rules::thresholdSliderPosition(150), 100);
    // Slider positions go to the nearest multiple of five: 73 is two away from 75, and 72 is two
    // away from 70.
    EXPECT_EQ(editor_rules::snappedThreshold(73), 75.0);
    EXPECT_EQ(editor_rules::snappedThreshold(72), 70.0);

    QStringList labels;
    // Joined into one string, so that a changed label, value or order, or an added option, fails
    // the comparison.
    for (const AlertTimingOption& option : alertTimingOptions())
        labels << QStringLiteral("%1=%2").arg(option.label).arg(option.seconds);
    EXPECT_EQ(labels.join(QLatin1Char(',')),
        QStringLiteral("Off=0,20 seconds=20,30 seconds=30,1 minute=60,2 minutes=120,5 minutes=300"));
    // Counted from zero: Off, 20 and 30 seconds come first, so one minute is at 3. A time that
    // isn't offered, such as 45, gives -1, which a caller must check before using it as an index.
    EXPECT_EQ(alertTimingIndex(60), 3);
    EXPECT_EQ(alertTimingIndex(45), -1);

    EXPECT_EQ(editor_rules::removalTitle(QStringLiteral("db-1")), QStringLiteral("Remove db-1?"));
    EXPECT_EQ(editor_rules::removalErrorText(QStringLiteral("Authentication failed")),
        QStringLiteral("Could not finish removing the server: Authentication failed"));
}
