#pragma once
// The program folder: where the store, the placeholder picture and the update
// folder live. That is the folder that holds the program file when the user may
// write there (the build's dist/, a copy unpacked by hand). An installed copy
// lies in a folder that only root may change; its users each get a program
// folder of their own, made from the installed one on their first start.

#include <QString>

namespace Platform {

QString programFolder();
// path of a file in the program folder, joined with the native separator
QString programFile(const QString &name);
// the separator that joins folder keys and paths, '\' on Windows, '/' here
QChar pathSeparator();

// The folder that holds the program file itself.
QString ownFolder();
// The user's own program folder: $XDG_DATA_HOME/kestro, by default
// ~/.local/share/kestro.
QString userProgramFolder();

// Whether files can be made in `folder`, found by making one: the file
// system, not the permission bits alone, has the last word (root may pass
// those, and a read-only mount refuses everyone).
bool isWritableFolder(const QString &folder);

// Makes `user` a program folder from the installed one in `own`, as
// prepareProgramFolder below tells; false when the folder cannot be made. The
// folder and its update folder are the user's alone (0700), the store 0600.
bool makeUserProgramFolder(const QString &own, const QString &user);

// Chooses the program folder at start: `own` when it is writable, else
// `user`, which is made when missing with the delivered store copied from
// `own` (once: a store already there, with its queue and settings, is kept)
// and the placeholder picture and update launcher beside it (refreshed when
// the installed ones change, so that an upgrade brings them). A `user` folder
// that others could change is chosen as it is, untouched, so that the start
// refuses it. When the user's folder cannot be made, the result is `own`.
// Returns the chosen folder.
QString prepareProgramFolder(const QString &own, const QString &user);

// Why a folder is not one that only this user can change, judged as ssh judges
// ~/.ssh. The store, the queue and the launcher that the program runs live in
// the program folder, so anyone else who may change it could have the user's
// files sent to the shop or have their own program run.
enum class FolderProblem {
    None,             // the user's own, or missing
    LinkToOtherUser,  // a symbolic link to a folder of another owner
    NotOwnedByUser,   // another owner's folder
    WritableByOthers, // group or others may write in it
};
FolderProblem folderProblem(const QString &folder);
// What is wrong, in the words of a box: `kind` ("程序文件夹") followed by the
// problem; empty for None.
QString folderProblemWords(FolderProblem problem, const QString &kind);
// The box of a refused start, naming the folder.
QString folderProblemText(FolderProblem problem, const QString &folder);

// Whether `path` is a file only this user can change: a regular file, not a
// symbolic link, owned by the user, writable by no one else.
bool isUsersOwnFile(const QString &path);

// Which file a verified file was: the launcher runs the installer handed to it
// only while the file at its path is still this one.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;

    // "device:inode:size", as the launcher is handed it
    QString toArgument() const;
    static FileIdentity fromArgument(const QString &argument); // size -1 when malformed
    bool isValid() const { return size >= 0; }
    bool operator==(const FileIdentity &) const = default;
};
// the file an open descriptor reads; invalid unless it is a regular file
FileIdentity identityOf(int fd);
// Whether `path` is still `identity` (same file, same size), not a link, and
// only this user can change it.
bool isStillUsersFile(const QString &path, const FileIdentity &identity);

// Takes group and others' rights from the store of `folder`, when it is the
// user's own regular file. Only for the user's own folder: the store beside an
// installed copy that root works in is the others' template.
void protectStore(const QString &folder);
// the store's path in `folder`
QString storePathIn(const QString &folder);

// Calls prepareProgramFolder for this program and makes the result the
// program folder; called once, at the start of main().
void chooseProgramFolder();

// Tests run the program against a temporary folder of their own.
void setProgramFolderForTesting(const QString &folder);

} // namespace Platform
