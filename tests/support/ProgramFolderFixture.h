#pragma once
// A temporary program folder holding a fresh copy of the delivered store and
// placeholder picture, made the program folder for its lifetime. Ending the
// program is recorded instead of ending the test.

#include <QString>
#include <QTemporaryDir>

class ProgramFolderFixture
{
public:
    explicit ProgramFolderFixture(bool withStore = true);
    ~ProgramFolderFixture();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QString storePath() const { return file(QStringLiteral("ZEP_Data.mdb")); }

    // Sets the settings row directly (with the store opened by this call).
    void setSettings(const QString &domain, const QString &doUrl, const QString &path);
    // Runs a statement on the store file through a connection of its own, or
    // through the program's when the program has this store open (a run holds
    // the store's lock).
    void exec(const QString &statement, const QVariantList &values = {});

    bool programEnded() const { return m_ended; }
    int endCount() const { return m_endCount; }
    void resetEnded()
    {
        m_ended = false;
        m_endCount = 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_ended = false;
    int m_endCount = 0;
};
