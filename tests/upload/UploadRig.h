#pragma once
// What an engine test runs against: a temporary program folder with the store,
// the demo shop on a loopback port, a report that records what the window
// would show, scripted message boxes, and the engine with short timeouts.

#include "DemoShop.h"
#include "ProgramFolderFixture.h"
#include "ScriptedMessages.h"
#include "upload/UploadEngine.h"
#include "upload/UploadQueue.h"
#include "upload/UploadReport.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

// A button as the report last set it; Unset until the engine sets it, so that
// a test of a button's state checks what the run did, not where the report began.
enum class Shown { Unset, On, Off };

class RecordingReport : public UploadReport
{
public:
    void setStatusText(const QString &text) override { labels << text; }
    void setProgressMaximum(int value) override { maximum = value; }
    void setProgressValue(int value) override { values << value; }
    void setUploadEnabled(bool enabled) override
    {
        uploadEnabled = enabled ? Shown::On : Shown::Off;
    }
    void setStopButton(const QString &caption, bool enabled) override
    {
        stopCaption = caption;
        stopEnabled = enabled ? Shown::On : Shown::Off;
    }
    // every box of an engine test is answered by the rig's script, later
    void openMessage(const Platform::MessageRequest &request, QObject *engine,
                     Platform::Reply answered) override;
    void leaveForStep3() override { ++leaves; }

    QStringList labels;
    QList<int> values;
    int maximum = -1;
    Shown uploadEnabled = Shown::Unset;
    QString stopCaption;
    Shown stopEnabled = Shown::Unset;
    int leaves = 0;
};

class UploadRig
{
public:
    // `shop` may change the demo shop's options before it listens
    explicit UploadRig(UploadSettings settings = {0, 300, 1500},
                       const std::function<void(ShopOptions &)> &shop = {});

    // a picture file of `size` bytes under the rig's picture folder
    QString picture(const QString &name, qint64 size);
    QStringList pictures(int count, qint64 size = 1000);
    void queue(const QStringList &files, const QString &category = {});
    QStringList queuedFiles() const;
    QString reasonOf(const QString &file) const;
    // the SQL type of every queued row's category, in the store's order
    QStringList categoryTypes() const;
    static quint16 refusedPort(); // a loopback port nobody listens on

    ProgramFolderFixture folder;
    QTemporaryDir pictureDir;
    QTemporaryDir shopDir;
    std::unique_ptr<DemoShop> shop;
    ScriptedMessages messages;
    RecordingReport report;
    std::unique_ptr<UploadEngine> engine;
    int requests = 0; // requests the shop has read whole
};
