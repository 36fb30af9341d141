#pragma once
// The upload queue: the rows of table upload_files in the store, one a picture
// still to reach the shop. Every value is bound as a parameter; none is pasted
// into a statement. Failures are StoreErrors.

#include <QList>
#include <QString>

struct QueuedPicture
{
    QString file;     // full local path, the key of every row operation
    QString category; // sent as web_sort
};

bool QueueIsEmpty();
void ClearQueue();
void AddQueueFile(const QString &file, const QString &category);
void DeleteQueueFile(const QString &file);
void SetQueueReason(const QString &file, const QString &reason);

// Adds the rows of one click in one transaction, so that thousands of rows cost
// one disk sync rather than one each. A row that fails is skipped on its own;
// returns the number of rows added.
int AddQueueFiles(const QList<QueuedPicture> &pictures);

// The rows in the order the store returns them; a missing value reads as empty.
QList<QueuedPicture> LoadQueue();
