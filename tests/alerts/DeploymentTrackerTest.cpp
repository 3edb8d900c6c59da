#include "alerts/DeploymentTracker.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageReference, SplitsRepositoryAndTag)
{
    struct Case {
        const char* image;
        const char* repository;
        const char* tag;
    };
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
    EXPECT_TRUE(poll({ container("a", "a:3") }).isEmpty());
    // Other servers keep their own memory.
    EXPECT_TRUE(tracker.detect(QUuid::createUuid(), { container("a", "a:4") }, time).isEmpty());
    EXPECT_EQ(poll({ container("a", "a:4") }).size(), 1);
}

TEST_F(Deployments, DigestReferencesChangeWithTheDigest)
{
    poll({ container("app", "app@sha256:aaa") });
    const auto events = poll({ container("app", "app@sha256:bbb") });
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].tagsFrom, QStringList { "@sha256:aaa" });
    EXPECT_EQ(events[0].tagsTo, QStringList { "@sha256:bbb" });
}

TEST(DeploymentEventId, WholeSecondsAndTheRepositoryAsItIs)
{
    DeploymentEvent event;
    event.serverId = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    event.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'900, Qt::UTC);
    event.imageRepo = QStringLiteral("registry:443/team/app");
    EXPECT_EQ(event.id(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301:1700000000:registry:443/team/app"));
}

} // namespace
