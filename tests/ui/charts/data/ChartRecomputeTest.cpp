/*
 * Runs the chart computation on a real model fed by a stubbed history query, and checks both the
 * points it returns and the timing entry it leaves in the probe. The history has to be opened and
 * delivered before the second computation, because the first one shows the result without it.
 */
#include "ui/charts/data/ChartRecompute.h"

#include "app/ModelFixture.h"
#include "data/ChartSamples.h"

#include <QFuture>

using namespace chartsamples;

class ChartRecompute : public ModelFixture {};

TEST_F(ChartRecompute, ComputesTheOpenHistoryInTheModelsWindowAndRecordsTheTime)
{
    const double now = double(m_clock.wallNow().toSecsSinceEpoch());
    QList<ServerStats> history;
    // The 61 samples lie 120 s apart. Those with i from 30 to 60 fall in the last hour, bounds
    // included, which makes 31.
    for (int i = 0; i <= 60; ++i)
        history.append(raw(now - 7200 + 120.0 * i)); // the first half is outside the hour
    m_historyQuery = [history](QUuid, QDateTime, QDateTime, int) mutable { return QtFuture::makeReadyFuture(history); };
    auto model = makeModel(false);
    const Server s = server(QStringLiteral("web"));

    PerfProbe probe;
    EXPECT_TRUE(recomputeChartData(*model, s.id, probe).filtered().isEmpty()); // no open history

    model->openServerHistory(s);
    ASSERT_TRUE(settleUntil([&] { return !model->statsHistory().value(s.id).isEmpty(); }));
    const ServerChartData data = recomputeChartData(*model, s.id, probe);
    EXPECT_EQ(data.cpu.size(), 31);
    EXPECT_EQ(data.cpu.first().date, now - 3600);

    testing::internal::CaptureStderr();
    probe.report();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("ServerChartData.compute"), std::string::npos) << report;
    // The call made before the history was open is counted too, so the probe has seen two runs.
    EXPECT_NE(report.find("n=    2"), std::string::npos) << report;
}
