#pragma once
// The upload engine's report without a window: messages go to stderr and are
// answered OK, leaving for step 3 ends the run.

#include "upload/UploadReport.h"

#include <functional>

class BenchReport : public UploadReport
{
public:
    explicit BenchReport(std::function<void()> finished) : m_finished(std::move(finished)) {}

    void setStatusText(const QString &) override {}
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void setUploadEnabled(bool) override {}
    void setStopButton(const QString &, bool) override {}
    void openMessage(const Platform::MessageRequest &request, QObject *engine,
                     Platform::Reply answered) override;
    void leaveForStep3() override;

private:
    std::function<void()> m_finished;
};
