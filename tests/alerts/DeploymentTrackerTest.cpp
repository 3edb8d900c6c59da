/*
 * Checks how deployments are recognised by comparing the image tags of a server's running
 * containers from one poll to the next. Each image text is first split into repository and tag;
 * the tracker then remembers the set of tags per repository and reports a repository present in
 * both polls whose set differs. The first poll of a server only fills that memory, so a test has
 * to poll at least twice to see an event. Results are also compared with a slower, simpler
 * detection, and one large case guards the running time.
 */
#include "alerts/DeploymentTracker.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

TEST(ImageReference, SplitsRepositoryAndTag)
{
    struct Case {
        const char* image;
        const char* repository;
        const char* tag;
    };
    // An "@" is looked for first, and what stands before it stays in the repository, even ":1.0".
    // Otherwise the tag starts after the first colon behind the last slash, so the port in
    // "registry:443/team/app" is no tag while "v1:extra" stays whole. A missing or empty tag
    // becomes "latest". A text of 12 or more hex digits and nothing else is a bare id without a
    // tag; 11 digits, a "z" or a slash make it an ordinary name.
    const Case cases[] = {
        { "nginx", "nginx", "latest" },
        { "nginx:1.25", "nginx", "1.25" },
        { "nginx:", "nginx", "latest" },
        { "  nginx:1.25\n", "nginx", "1.25" },
        { "registry:443/team/app", "registry:443/team/app", "latest" },
        { "registry:443/team/app:2.0", "registry:443/team/app", "2.0" },
        { "ghcr.io/org/app:v1:extra", "ghcr.io/org/app", "v1:extra" },
        { "app@sha256:ab12", "app", "@sha256:ab12" },
        { "app:1.0@sha256:ab12", "app:1.0", "@sha256:ab12" },
        { "4f2a9c81b7d3", "4f2a9c81b7d3", "" },
        { "4F2A9C81B7D3E5F6", "4F2A9C81B7D3E5F6", "" },
        { "4f2a9c81b7d", "4f2a9c81b7d", "latest" },
        { "4f2a9c81b7dz", "4f2a9c81b7dz", "latest" },
        { "team/4f2a9c81b7d3", "team/4f2a9c81b7d3", "latest" },
        { " \t", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const auto reference = DeploymentEvent::parseImageReference(QString::fromUtf8(c.image));
        EXPECT_EQ(reference.repository, QString::fromUtf8(c.repository));
        EXPECT_EQ(reference.tag, QString::fromUtf8(c.tag));
    }
}

DockerContainer container(const char* name, const char* image, ContainerState state = ContainerState::running)
{
    DockerContainer c;
    c.id = QString::fromUtf8(name) + QStringLiteral("-id");
    c.name = QString::fromUtf8(name);
    c.image = QString::fromUtf8(image);
    c.state = state;
    return c;
}

class Deployments : public ::testing::Test {
protected:
    QList<DeploymentEvent> poll(const QList<DockerContainer>& containers)
    {
        // Time moves on before detection, so after a poll the member holds the time of that poll
        // and tests can compare it with the event's timestamp.
        time = time.addSecs(60);
        return tracker.detect(server, containers, time);
    }

    DeploymentTracker tracker;
    QUuid server = QUuid::createUuid();
    QDateTime time = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

TEST_F(Deployments, ATagChangeBetweenPollsIsOneEvent)
{
    EXPECT_TRUE(poll({ container("web-2", "nginx:1.25"), container("web-1", "nginx:1.25") }).isEmpty());
    EXPECT_TRUE(poll({ container("web-2", "nginx:1.25"), container("web-1", "nginx:1.25") }).isEmpty());
    // Only nginx is reported: the exited container adds no 1.24 to the new tags, and postgres was
    // not there in the poll before. Names come out sorted although web-2 is listed first.
    const auto events = poll({ container("web-2", "nginx:1.26"), container("web-1", "nginx:1.26"),
        container("old", "nginx:1.24", ContainerState::exited), container("db", "postgres:16") });
    ASSERT_EQ(events.size(), 1);
    const DeploymentEvent& event = events[0];
    EXPECT_EQ(event.serverId, server);
    EXPECT_EQ(event.timestamp, time);
    EXPECT_EQ(event.imageRepo, QStringLiteral("nginx"));
    EXPECT_EQ(event.tagsFrom, QStringList { "1.25" });
    EXPECT_EQ(event.tagsTo, QStringList { "1.26" });
    EXPECT_EQ(event.containerNames, (QStringList { "web-1", "web-2" }));
    EXPECT_EQ(event.source, DeploymentEvent::Source::live);
}

TEST_F(Deployments, MixedTagsConvergingIsOneEvent)
{
    poll({ container("a", "registry:5000/app:1"), container("b", "registry:5000/app:2") });
    // Tags are compared as sets per repository, not container by container: {1, 2} becomes {2}.
    // The old side lists the whole former set, including tag 2, which stays in use.
    const auto events = poll({ container("a", "registry:5000/app:2"), container("b", "registry:5000/app:2") });
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].imageRepo, QStringLiteral("registry:5000/app"));
    EXPECT_EQ(events[0].tagsFrom, (QStringList { "1", "2" }));
    EXPECT_EQ(events[0].tagsTo, QStringList { "2" });
}

TEST_F(Deployments, RepositoriesThatComeAndGoAreNoDeployment)
{
    poll({ container("api", "api:1") });
    EXPECT_TRUE(poll({ container("api", "api:1", ContainerState::exited) }).isEmpty());
    EXPECT_TRUE(tracker.previous().value(server).isEmpty()); // seen, with nothing running
    // The poll before saw no running api container, so there is no old set to compare with and the
    // step from 1 to 2 goes unreported.
    EXPECT_TRUE(poll({ container("api", "api:2") }).isEmpty());
    // Paused and restarting containers count neither way.
    EXPECT_TRUE(poll({ container("api", "api:2"), container("x", "api:3", ContainerState::paused),
                         container("y", "api:4", ContainerState::restarting) })
                    .isEmpty());
}

TEST_F(Deployments, EventsComeOutByRepositoryAndForgettingStartsAfresh)
{
    poll({ container("b", "b:1"), container("a", "a:1") });
    const auto events = poll({ container("b", "b:2"), container("a", "a:2") });
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].imageRepo, QStringLiteral("a"));
    EXPECT_EQ(events[1].imageRepo, QStringLiteral("b"));

    tracker.forget(server);
    // After forgetting, this poll is a first one again and only stores tag 3.
    EXPECT_TRUE(poll({ container("a", "a:3") }).isEmpty());
    // Other servers keep their own memory.
    EXPECT_TRUE(tracker.detect(QUuid::createUuid(), { container("a", "a:4") }, time).isEmpty());
    // The poll for the other server left this one's memory at tag 3, so tag 4 is a change here.
    EXPECT_EQ(poll({ container("a", "a:4") }).size(), 1);
}

// The change an event reports happened after the poll before it, which
// still saw the old tags: the tracker tells when that was.
TEST_F(Deployments, ThePollBeforeAnEventIsTheLastOneDetectSaw)
{
    EXPECT_EQ(tracker.lastPoll(server), std::nullopt);
    poll({ container("a", "a:1") });
    const QDateTime first = time;
    EXPECT_EQ(tracker.lastPoll(server), first);
    // Two hours asleep, or failing polls (which never reach the tracker).
    time = time.addSecs(7200);
    // Moving the test's time alone changes nothing; only a call to detect sets the last poll.
    EXPECT_EQ(tracker.lastPoll(server), first);
    EXPECT_EQ(poll({ container("a", "a:2") }).size(), 1);
    EXPECT_EQ(tracker.lastPoll(server), time);
    tracker.forget(server);
    EXPECT_EQ(tracker.lastPoll(server), std::nullopt);
}

TEST_F(Deployments, DigestReferencesChangeWithTheDigest)
{
    poll({ container("app", "app@sha256:aaa") });
    // The digest counts as the tag and the repository stays "app" in both polls. Were the digest
    // part of the repository, this would look like one repository going and another coming, and no
    // event would result.
    const auto events = poll({ container("app", "app@sha256:bbb") });
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].tagsFrom, QStringList { "@sha256:aaa" });
    EXPECT_EQ(events[0].tagsTo, QStringList { "@sha256:bbb" });
}

// Detection as first built: every changed repository walks all containers
// and parses each image again. The reference the indexed detection must match.
QList<DeploymentEvent> referenceEvents(const DeploymentTracker::ImageTags& before, const QList<DockerContainer>& containers,
    const QUuid& serverId, const QDateTime& timestamp)
{
    const DeploymentTracker::ImageTags now = DeploymentTracker::runningImageTags(containers);
    // Compares decoded code points, because UTF-16 units order differently: U+1F600 begins with
    // the unit D83D, which is below FFFD, although its code point is higher than U+FFFD.
    const auto byCodePoint = [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); };
    const auto ascending = [&](QStringList texts) {
        std::stable_sort(texts.begin(), texts.end(), byCodePoint);
        return texts;
    };
    QList<DeploymentEvent> events;
    // Walking the current repositories leaves out those that have disappeared; the check below
    // skips new ones and those with an unchanged set.
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) == it.value())
            continue;
        // The names are those running the repository now, whether or not a container's own tag
        // changed or it existed before.
        QStringList names;
        for (const DockerContainer& c : containers)
            if (c.state == ContainerState::running
                && DeploymentEvent::parseImageReference(c.image).repository == it.key())
                names.append(c.name);
        DeploymentEvent event;
        event.serverId = serverId;
        event.timestamp = timestamp;
        event.imageRepo = it.key();
        // Held in one variable so that begin and end below belong to the same set; two calls to
        // value would give iterators into two separate copies.
        const QSet<QString>& from = before.value(it.key());
        event.tagsFrom = ascending(QStringList(from.begin(), from.end()));
        event.tagsTo = ascending(QStringList(it.value().begin(), it.value().end()));
        event.containerNames = ascending(names);
        event.source = DeploymentEvent::Source::live;
        events.append(event);
    }
    // The order in which the map is walked is not the promised one, so the events are sorted by
    // repository at the end.
    std::stable_sort(events.begin(), events.end(),
        [&](const DeploymentEvent& a, const DeploymentEvent& b) { return byCodePoint(a.imageRepo, b.imageRepo); });
    return events;
}

TEST_F(Deployments, EventsMatchTheReferenceOnATableOfPolls)
{
    using C = QList<DockerContainer>;
    const ContainerState paused = ContainerState::paused;
    const ContainerState exited = ContainerState::exited;
    struct Case {
        const char* what;
        C before;
        C now;
    };
    const Case cases[] = {
        { "one repository, new tag", { container("w1", "nginx:1.25"), container("w2", "nginx:1.25") },
            { container("w2", "nginx:1.26"), container("w1", "nginx:1.26") } },
        { "converging tags, others unchanged",
            { container("a", "reg:5000/app:1"), container("b", "reg:5000/app:2"), container("db", "postgres:16") },
            { container("b", "reg:5000/app:2"), container("a", "reg:5000/app:2"), container("db", "postgres:16") } },
        { "several repositories at once, names sharing a repository",
            { container("z", "z:1"), container("y", "y:1"), container("x1", "x:1"), container("x2", "x:1") },
            { container("x2", "x:2"), container("z", "z:2"), container("y", "y:1"), container("x1", "x:2"),
                container("x3", "x:2") } },
        { "stopped and paused containers count neither way",
            { container("a", "app:1"), container("b", "app:1", paused) },
            { container("a", "app:2"), container("b", "app:3", paused), container("c", "app:4", exited) } },
        { "repositories that come and go", { container("a", "gone:1") }, { container("b", "new:1") } },
        { "digests, bare ids and empty images",
            { container("d", "app@sha256:aaa"), container("e", "4f2a9c81b7d3"), container("f", " ") },
            { container("d", "app@sha256:bbb"), container("e", "4f2a9c81b7d3"), container("f", "") } },
        { "names and repositories beyond the basic plane",
            { container("\U0001F600", "caf\u00e9/\U0001F600:1"), container("\uFFFD", "caf\u00e9/\U0001F600:1"),
                container("q", "\uFFFDrepo:1"), container("r", "\U0001F600repo:1") },
            { container("\U0001F600", "caf\u00e9/\U0001F600:2"), container("\uFFFD", "caf\u00e9/\U0001F600:2"),
                container("q", "\uFFFDrepo:2"), container("r", "\U0001F600repo:2") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeploymentTracker fresh;
        fresh.detect(server, c.before, time);
        // Taken between the two detections, because the second one replaces the memory with the
        // new tags. Read afterwards, both sides would be equal and the reference would find no
        // events.
        const DeploymentTracker::ImageTags before = fresh.previous().value(server);
        EXPECT_EQ(fresh.detect(server, c.now, time), referenceEvents(before, c.now, server, time));
    }
}

// Every tag of tens of thousands of containers changing in one poll, each
// container its own repository: detection walks the containers once, where a
// walk per changed repository would not end within the task bound.
TEST_F(Deployments, EveryTagChangingAtOnceIsLinearInTheContainers)
{
    const int count = 60000;
    const auto containers = [&](const char* tag) {
        QList<DockerContainer> list;
        for (int i = 0; i < count; ++i) {
            DockerContainer c;
            c.name = QStringLiteral("c%1").arg(i);
            // The number is filled in first and has no percent sign, so the second arg can only
            // replace the tag's place. A number per container gives each its own repository, the
            // worst case for a walk per changed repository: 60000 times 60000 image parses.
            c.image = QStringLiteral("registry.example.com:5000/team/service-%1:%2").arg(i).arg(QLatin1String(tag));
            c.state = ContainerState::running;
            list.append(c);
        }
        return list;
    };
    const QList<DockerContainer> first = containers("1");
    const QList<DockerContainer> second = containers("2");
    // A coroutine lambda without captures: everything it needs comes in as a parameter and so
    // lives in the coroutine's own frame. The tracker is passed as a pointer and must outlive the
    // task.
    const auto detection = [](DeploymentTracker* tracker, QUuid id, QList<DockerContainer> a, QList<DockerContainer> b,
                               QDateTime at) -> QCoro::Task<QList<DeploymentEvent>> {
        QFuture<QList<DeploymentEvent>> detecting = QtConcurrent::run([=] {
            // Both detections run one after the other on the same worker thread. The first only
            // stores the old tags, so its result is dropped.
            tracker->detect(id, a, at);
            return tracker->detect(id, b, at);
        });
        co_return co_await detecting;
    };
    const QList<DeploymentEvent> events = runTask(detection(&tracker, server, first, second, time));
    ASSERT_EQ(events.size(), count);
    EXPECT_EQ(events[0].imageRepo, QStringLiteral("registry.example.com:5000/team/service-0"));
    EXPECT_EQ(events[0].containerNames, QStringList { "c0" });
    EXPECT_EQ(events[0].tagsTo, QStringList { "2" });
    // Repositories sort as text, not by number: among 0 to 59999 the greatest is 9999, since
    // "59999" starts with a smaller digit.
    EXPECT_EQ(events.last().imageRepo, QStringLiteral("registry.example.com:5000/team/service-9999"));
}

TEST(DeploymentEventId, WholeSecondsAndTheRepositoryAsItIs)
{
    DeploymentEvent event;
    event.serverId = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    event.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, Qt::UTC);
    event.imageRepo = QStringLiteral("registry:443/team/app");
    // The 900 ms are cut off, not rounded up to 1700000001. The server id is upper case without
    // braces. The repository may hold colons itself, so only the first two colons separate the
    // parts.
    EXPECT_EQ(event.id(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301:1700000000:registry:443/team/app"));
}

} // namespace
