#pragma once
// The upload queue: the rows of table upload_files in the store, one a picture
// still to reach the shop. Every value is bound as a parameter; none is pasted
// into a statement. Failures are StoreErrors.

#include <QList>
#include <QString>

struct QueuedPicture
{
    QString file;     // full local path, the key of every row operation
    QString category; // sent as web_sort; stored as text, empty when null
};

bool QueueIsEmpty();
void ClearQueue();
void AddQueueFile(const QString &file, const QString &category);
void DeleteQueueFile(const QString &file);
void SetQueueReason(const QString &file, const QString &reason);

// Adds the rows of one click in one transaction, so that thousands of rows cost
// one disk sync rather than one each. A row that fails is skipped on its own;
// returns the number of rows added. When a row could not be added and
// `failure` is given, it receives the store's description of the first failure.
int addQueueFiles(const QList<QueuedPicture> &pictures, QString *failure = nullptr);

// The rows in the order the store returns them; a missing value reads as empty.
QList<QueuedPicture> loadQueue();

// While a run sends pictures, the store holds its lock throughout and keeps
// its changes in a write-ahead log that is synced when a change has waited
// half a second (at the next change, or by a timer of the event loop), not at
// each delete or reason: a killed program loses nothing that was committed,
// and a power cut brings back at most the deletes of the last second, each a
// picture sent again, never one lost. Rows are still added and the queue
// cleared with a full disk sync. endQueueRun puts the store back as it was
// (rollback journal, full sync, normal locking); both fail silently, leaving
// the store usable. A run of one picture leaves the store as it is: its one
// delete costs fewer disk syncs than the way into the log and back.
void beginQueueRun(int pictures);
void endQueueRun();
