// The folder operations of the maintenance runs over a tree that the input describes. The tree
// is laid out as the source tree of a new version and as the old folders of instance 1 under a
// drive root, with a canary folder outside the root; then one of the following runs over it,
// chosen by the first byte of the input:
//   0  div::copyFileOrFolder of each source folder, then div::DeleteEntireFolder of each old folder
//   1  the deployment worker's folder steps one by one (no service command)
//   2  the whole deployment run over instance 1 (the service commands are stand-ins that succeed)
//   3  the service worker's clean-up: "SupAncienDb", or "supprSauv" with every backup 3 days old
//      (bit 2 of the first byte chooses)
// Properties: the canary and everything a step has no business with stay as they were (a link is
// never followed: it is copied or removed as a link); a copy equals its source as the copy rules
// say (set-id and sticky bits dropped, umask applied, links as links; a pipe makes the copy
// fail); a step that reports success has done all of its work, and a deployment that fails
// leaves each program folder wholly old or wholly new.
//
// The rest of the input is a list of records, each a byte choosing what to make and its operands
// (missing bytes read as 0):
//   file    parent, name, mode (2 bytes), length, bytes
//   folder  parent, name, mode (2 bytes)
//   link    parent, name, target (a choice among links to "..", ".", the canary, the instance...)
//   pipe    parent, name
//   chain   parent, depth, name: folders nested depth deep
//   replace which layout folder (or the database file), by what (nothing, a link, a file, a
//           pipe, an empty folder), link target
//   sparse  parent, name, size: a file with a hole
//   hard    parent, name: a hard link to the canary's file
// A parent is one of the folders made so far, layout folders first. A name is one of a table of
// awkward names, or given as a length and bytes.
#include "app/App.h"
#include "app/LineEnd.h"
#include "common/div.h"
#include "deploy/threadMaint.h"
#include "platform/Clock.h"
#include "platform/FileRef.h"
#include "services/threadService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Test code builds its paths by plain concatenation for readability.

namespace {

using tolvan::platform::FileRef;

// Waits cost nothing, and every backup is older than the 48 hours of the clean-up.
class InstantClock : public tolvan::platform::Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime().addDays(3); }
    void sleepMs(int /*milliseconds*/) override {}
};

// Reports a broken property and stops: libFuzzer keeps the input. The parts of the message are
// joined as they are.
template <typename... Parts> [[noreturn]] void finding(const Parts &...parts)
{
    std::string what;
    (what.append(parts), ...);
    (void)std::fprintf(stderr, "tree: %s\n", what.c_str());
    std::abort();
}

// One entry of a tree as the target sees it, never through a link: its type ('d' folder, 'f'
// file, 'l' link, 'p' pipe, 'o' other), its mode bits and its content (a file's size and a hash
// of its bytes, a link's target).
struct Entry {
    char type = 0;
    mode_t mode = 0;
    std::string data;
    nlink_t links = 1; // not compared: removing one name of a file changes the count of the others
    bool operator==(const Entry &other) const { return type == other.type && mode == other.mode && data == other.data; }
};
// Paths relative to the workspace.
using Snapshot = std::map<std::string, Entry>;

struct Workspace {
    std::string path;
    int fd = -1;
    mode_t umask = 0;
    std::string database; // an instance database whose reglageMagasin.servWeb is 1
    Snapshot canary;
};

// The names in a folder.
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    const int again = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = again < 0 ? nullptr : fdopendir(again);
    if (dir == nullptr) {
        if (again >= 0)
            close(again);
        return names;
    }
    // One stream per listing, on this thread only.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent *e = readdir(dir)) {
        const std::string name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string pathIn(const std::string &folder, const std::string &name)
{
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

// Everything below a folder, through real folders only.
void walk(int folder, const std::string &rel, Snapshot &out)
{
    for (const std::string &name : namesIn(folder)) {
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            finding("cannot stat " + pathIn(rel, name));
        Entry entry;
        entry.mode = st.st_mode & 07777;
        entry.links = st.st_nlink;
        const std::string path = pathIn(rel, name);
        if (S_ISDIR(st.st_mode)) {
            entry.type = 'd';
            const int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                finding("cannot open " + path);
            walk(sub, path, out);
            close(sub);
        } else if (S_ISREG(st.st_mode)) {
            entry.type = 'f';
            const int in = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (in < 0)
                finding("cannot open " + path);
            // FNV-1a: enough to tell two contents apart here, and cheaper to compare than the bytes.
            std::uint64_t hash = 14695981039346656037ULL;
            std::uint64_t size = 0;
            char buffer[65536];
            for (ssize_t n = 0; (n = read(in, buffer, sizeof buffer)) > 0; size += static_cast<std::uint64_t>(n))
                for (ssize_t i = 0; i < n; ++i)
                    hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ULL;
            close(in);
            entry.data = std::to_string(size) + ":" + std::to_string(hash);
        } else if (S_ISLNK(st.st_mode)) {
            entry.type = 'l';
            std::array<char, 4096> target{};
            const ssize_t n = readlinkat(folder, name.c_str(), target.data(), target.size());
            entry.data.assign(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            entry.type = S_ISFIFO(st.st_mode) ? 'p' : 'o';
        }
        out[path] = entry;
    }
}

// Opens the folder at rel (relative to the workspace) through real folders only; -1 when one of
// its components is not a real folder.
int openReal(int base, const std::string &rel)
{
    int current = openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (current >= 0 && start < rel.size()) {
        std::size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        const std::string component = rel.substr(start, slash - start);
        const int next = openat(current, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(current);
        current = next;
        start = slash + 1;
    }
    return current;
}

// Removes an entry with everything in it, never following a link.
void removeAt(int folder, const std::string &name)
{
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            for (const std::string &n : namesIn(sub))
                removeAt(sub, n);
            close(sub);
        }
        unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
        unlinkat(folder, name.c_str(), 0);
    }
}

void writeAt(int folder, const std::string &name, const std::string &bytes, mode_t mode)
{
    const int out = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    if (write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        finding("cannot write " + name);
    fchmod(out, mode);
    close(out);
}

Workspace makeWorkspace()
{
    QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tolvan-fuzz-tree-XXXXXX"));
    if (!made.isValid())
        finding("cannot make a temporary folder: " + made.errorString().toStdString());
    made.setAutoRemove(false);
    Workspace ws;
    ws.path = QFile::encodeName(made.path()).toStdString();
    ws.fd = open(ws.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ws.umask = umask(022);
    umask(ws.umask);

    // Outside the drive root: a fault that follows a link lands here and shows.
    mkdirat(ws.fd, "canary", 0755);
    mkdirat(ws.fd, "canary/sub", 0755);
    const int canary = openReal(ws.fd, "canary");
    const int canarySub = openReal(ws.fd, "canary/sub");
    writeAt(canary, "file", "canary", 0644);
    writeAt(canarySub, "file2", "canary 2", 0600);
    mkfifoat(canary, "fifo", 0644); // opened without O_NONBLOCK, it would hold the run
    symlinkat("file", canary, "link");
    walk(canary, "canary", ws.canary);
    close(canarySub);
    close(canary);

    // Service commands that succeed at once, found first on PATH.
    mkdirat(ws.fd, "bin", 0755);
    const int bin = openReal(ws.fd, "bin");
    for (const char *command : {"net", "sc"})
        if (symlinkat("/bin/true", bin, command) != 0)
            finding("cannot make the service command stand-ins");
    close(bin);
    qputenv("PATH", QByteArray::fromStdString(ws.path + "/bin:") + qgetenv("PATH"));

    mkdirat(ws.fd, "root", 0755);
    qputenv("TOLVAN_DRIVE_ROOT", QByteArray::fromStdString(ws.path + "/root"));
    QDir::setCurrent(QString::fromStdString(ws.path + "/root")); // the source tree is ./source

    const std::string dbPath = ws.path + "/model.rsd";
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK
        || sqlite3_exec(db,
                        "CREATE TABLE reglageMagasin (idReglage INTEGER PRIMARY KEY, servWeb INTEGER);"
                        "INSERT INTO reglageMagasin (servWeb) VALUES (1);",
                        nullptr, nullptr, nullptr)
               != SQLITE_OK)
        finding("cannot make the model database");
    sqlite3_close(db);
    QFile model(QString::fromStdString(dbPath));
    if (!model.open(QIODevice::ReadOnly))
        finding("cannot read the model database");
    ws.database = model.readAll().toStdString();
    model.close();
    unlinkat(ws.fd, "model.rsd", 0);

    static InstantClock clock;
    tolvan::platform::Clock::setInstance(&clock);
    return ws;
}

// Made once per process (never destroyed, so the clean-up at exit can still read it).
const Workspace &workspace()
{
    static const Workspace &ws = *new Workspace(makeWorkspace());
    static const bool cleanUp
        = [] { return std::atexit([] { QDir(QString::fromStdString(workspace().path)).removeRecursively(); }) == 0; }();
    (void)cleanUp;
    return ws;
}

const std::string kSource = "root/source";
const std::string kApp = "root/D/apps/c0001";
const std::string kDbFolder = "root/D/appsDb/c0001";
const std::string kDb = kDbFolder + "/tolvan.rsd";

// The folders of the layout, in the order a parent byte picks them; the database file can be
// replaced too.
const std::vector<std::string> kLayout{
    kSource + "/admServer", kSource + "/admClient/js",
    kSource + "/shared",    kSource + "/custServer",
    kSource + "/admClient", kApp + "/admServer",
    kApp + "/admClient/js", kApp + "/custServer",
    kApp + "/shared",       kApp + "/db",
    kApp + "/backup",       kApp + "/envoi",
    kApp + "/admClient",    kApp,
};

const std::vector<std::pair<std::string, std::string>> kBaseFiles{
    {kSource + "/admServer/admServer.exe", "new adm"}, {kSource + "/admClient/js/app.js", "new js"},
    {kSource + "/shared/shared.txt", "new shared"},    {kSource + "/custServer/custServer.exe", "new cust"},
    {kApp + "/admServer/admServer.exe", "old adm"},    {kApp + "/admClient/index.html", "client"},
    {kApp + "/admClient/js/app.js", "old js"},         {kApp + "/shared/shared.txt", "old shared"},
    {kApp + "/custServer/custServer.exe", "old cust"}, {kApp + "/db/base.rsd", "old db"},
    {kApp + "/backup/sauvegarde.zip", "backup"},       {kApp + "/envoi/envoi.txt", "envoi"},
};

const std::vector<std::string> kNames{
    "a",
    "b",
    "sub",
    "x.txt",
    " lead",
    "trail ",
    "with space",
    "\xc3\xa9t\xc3\xa9",
    "\xff\xfe",
    "-rf",
    "*",
    "a\nb",
    "\\",
    "...",
    ".hidden",
    "~",
    std::string(255, 'n'),
    "admServer",
    "js",
    "shared",
    "custServer",
    "db",
    "backup",
    "envoi",
    ".tolvan-ancien",
    ".tolvan-maj",
    ".tolvan-maj-en-cours",
    ".tolvan-maintenance.lock",
    "tolvan.rsd",
    "%s%n",
    "a:b",
};

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    [[nodiscard]] bool more() const { return m_pos < m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    mode_t mode() { return static_cast<mode_t>(((byte() << 8) | byte()) & 07777); }
    std::string bytes(std::size_t n)
    {
        std::string s;
        while (s.size() < n && more())
            s.push_back(static_cast<char>(byte()));
        return s;
    }
    std::string name()
    {
        const std::uint8_t pick = byte();
        if (pick < kNames.size())
            return kNames[pick];
        std::string s = bytes(byte() % 32 + 1);
        std::erase_if(s, [](char c) { return c == '/' || c == '\0'; });
        return s.empty() || s == "." || s == ".." ? std::string("n") : s;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The target of a link made in the folder rel. Never "/" nor above the workspace: a fault that
// follows such a link would reach the machine's own files.
std::string linkTarget(const Workspace &ws, std::uint8_t pick, const std::string &rel, const std::string &sibling)
{
    std::string up;
    for (std::size_t i = 0, depth = std::count(rel.begin(), rel.end(), '/') + 1; i < depth; ++i)
        up += "../";
    switch (pick % 12) {
    case 0:
        return "..";
    case 1:
        return ".";
    case 2:
        return "../..";
    case 3:
        return up + "canary";
    case 4:
        return ws.path + "/canary";
    case 5:
        return ws.path + "/canary/file";
    case 6:
        return up + "canary/sub/file2";
    case 7:
        return "nowhere";
    case 8:
        return sibling;
    case 9:
        return ws.path + "/" + kApp;
    case 10:
        return ws.path + "/" + kSource + "/admServer";
    default:
        return ws.path + "/canary/fifo";
    }
}

std::string parentOf(const std::string &rel) { return rel.substr(0, rel.rfind('/')); }
std::string nameOf(const std::string &rel) { return rel.substr(rel.rfind('/') + 1); }

void layOut(const Workspace &ws, Reader &in)
{
    // Emptied, not replaced: it is the current directory.
    const int root = openReal(ws.fd, "root");
    for (const std::string &name : namesIn(root))
        removeAt(root, name);
    close(root);
    for (const char *folder : {"root/source", "root/source/admClient", "root/D", "root/D/apps", "root/D/appsDb"})
        mkdirat(ws.fd, folder, 0755);
    mkdirat(ws.fd, kApp.c_str(), 0755);
    mkdirat(ws.fd, kDbFolder.c_str(), 0755);
    for (const std::string &folder : {kApp + "/admClient", kSource + "/admClient"})
        mkdirat(ws.fd, folder.c_str(), 0755);
    for (const std::string &folder : kLayout)
        mkdirat(ws.fd, folder.c_str(), 0755);
    for (const auto &[path, bytes] : kBaseFiles)
        if (const int parent = openReal(ws.fd, parentOf(path)); parent >= 0) {
            writeAt(parent, nameOf(path), bytes, 0644);
            close(parent);
        }
    if (const int parent = openReal(ws.fd, kDbFolder); parent >= 0) {
        writeAt(parent, "tolvan.rsd", ws.database, 0644);
        close(parent);
    }

    std::vector<std::string> folders = kLayout;
    std::string last = "a";
    for (int records = 0; in.more() && records < 64; ++records) {
        const std::uint8_t op = in.byte() % 8;
        if (op == 5) { // replace a layout folder or the database file
            const std::size_t which = in.byte() % (kLayout.size() + 1);
            const std::string target = which < kLayout.size() ? kLayout[which] : kDb;
            const std::uint8_t by = in.byte() % 5;
            const std::uint8_t pick = in.byte();
            const int parent = openReal(ws.fd, parentOf(target));
            if (parent < 0)
                continue;
            const std::string name = nameOf(target);
            removeAt(parent, name);
            if (by == 1)
                symlinkat(linkTarget(ws, pick, parentOf(target), last).c_str(), parent, name.c_str());
            else if (by == 2)
                writeAt(parent, name, "not a folder", 0644);
            else if (by == 3)
                mkfifoat(parent, name.c_str(), 0644);
            else if (by == 4)
                mkdirat(parent, name.c_str(), 0755);
            close(parent);
            continue;
        }
        const std::string &parentRel = folders[in.byte() % folders.size()];
        const int parent = openReal(ws.fd, parentRel);
        const std::string name = in.name();
        if (parent < 0)
            continue; // its folder was replaced meanwhile
        switch (op) {
        case 0: {
            const mode_t mode = in.mode();
            writeAt(parent, name, in.bytes(in.byte() % 64), mode);
            break;
        }
        case 1: {
            const mode_t mode = in.mode();
            if (mkdirat(parent, name.c_str(), 0700) == 0) {
                fchmodat(parent, name.c_str(), mode, 0);
                folders.push_back(pathIn(parentRel, name));
            }
            break;
        }
        case 2:
            symlinkat(linkTarget(ws, in.byte(), parentRel, last).c_str(), parent, name.c_str());
            break;
        case 3:
            mkfifoat(parent, name.c_str(), 0644);
            break;
        case 4: {
            std::string rel = parentRel;
            int current = dup(parent);
            for (int depth = in.byte() % 32; depth >= 0 && current >= 0; --depth) {
                if (mkdirat(current, name.c_str(), 0755) != 0)
                    break;
                const int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                close(current);
                current = next;
                rel += "/" + name;
            }
            if (current >= 0)
                close(current);
            if (rel != parentRel)
                folders.push_back(rel);
            break;
        }
        case 6: {
            const int out = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (out >= 0) {
                const off_t size = static_cast<off_t>(in.byte() + 1) * 256;
                if (pwrite(out, "end", 3, size) != 3)
                    finding("cannot write a sparse file");
                close(out);
            }
            break;
        }
        case 7:
            linkat(ws.fd, "canary/file", parent, name.c_str(), 0);
            break;
        default:
            break;
        }
        close(parent);
        last = name;
    }
}

Snapshot snapshot(const Workspace &ws, const std::string &rel)
{
    Snapshot s;
    const int folder = openReal(ws.fd, rel);
    if (folder < 0)
        finding("cannot open " + rel);
    walk(folder, rel, s);
    close(folder);
    return s;
}

bool under(const std::string &path, const std::string &folder)
{
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The entries of s at or below folder, keyed by their path relative to folder ("" for itself).
Snapshot subtree(const Snapshot &s, const std::string &folder)
{
    Snapshot out;
    for (auto it = s.lower_bound(folder); it != s.end() && it->first.starts_with(folder); ++it)
        if (under(it->first, folder))
            out[it->first.substr(folder.size())] = it->second;
    return out;
}

Snapshot without(const Snapshot &s, const std::vector<std::string> &folders)
{
    Snapshot out;
    for (const auto &[path, entry] : s) {
        bool skip = false;
        for (const std::string &f : folders)
            skip = skip || under(path, f);
        if (!skip)
            out[path] = entry;
    }
    return out;
}

std::string describe(const std::string &path, const Entry &e)
{
    char mode[16];
    (void)std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(e.mode));
    return "  " + path + " " + e.type + " " + mode + " " + e.data + "\n";
}

std::string describe(const Snapshot &s)
{
    std::string text;
    for (const auto &[path, e] : s)
        text += describe(path, e);
    return text;
}

void expectSame(const Snapshot &expected, const Snapshot &found, const std::string &what)
{
    if (expected == found)
        return;
    std::string text;
    for (const auto &[path, e] : expected)
        if (const auto it = found.find(path); it == found.end())
            text += "missing" + describe(path, e);
        else if (!(it->second == e))
            text += "was    " + describe(path, e) + "now    " + describe(path, it->second);
    for (const auto &[path, e] : found)
        if (!expected.contains(path))
            text += "extra  " + describe(path, e);
    finding(what + " changed\n" + text);
}

// The copy as the copy rules make it: the same entries and contents, links as links, modes
// without set-id and sticky bits and less the umask.
Snapshot asCopied(const Snapshot &source, mode_t mask)
{
    Snapshot out = source;
    for (auto &[path, e] : out)
        if (e.type != 'l')
            e.mode &= 0777 & ~mask;
        else
            e.mode = 0777;
    return out;
}

Snapshot linkModesIgnored(Snapshot s)
{
    for (auto &[path, e] : s)
        if (e.type == 'l')
            e.mode = 0777;
    return s;
}

bool has(const Snapshot &s, const std::string &path, char type)
{
    const auto it = s.find(path);
    return it != s.end() && it->second.type == type;
}

bool holdsSpecial(const Snapshot &s, const std::string &folder)
{
    for (const auto &[path, e] : subtree(s, folder))
        if (e.type == 'p' || e.type == 'o')
            return true;
    return false;
}

QStringList takeLines()
{
    QStringList lines = tolvan::App().takeResultat().split(tolvan::kLineEnd);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::string abs(const Workspace &ws, const std::string &rel) { return ws.path + "/" + rel; }
QString qabs(const Workspace &ws, const std::string &rel) { return QFile::decodeName(QByteArray::fromStdString(abs(ws, rel))); }

const std::array<std::string, 4> kSourceFolders{kSource + "/admServer", kSource + "/admClient/js", kSource + "/shared",
                                                kSource + "/custServer"};

void runFolderOperations(const Workspace &ws)
{
    // One snapshot before and one after the whole sequence: the copies only read the source, and
    // each deletion has a folder of its own, so every operation can be checked against the first.
    const int root = openReal(ws.fd, "root");
    for (std::size_t i = 0; i < kSourceFolders.size(); ++i)
        mkdirat(root, ("copie" + std::to_string(i)).c_str(), 0755);
    close(root);
    const Snapshot before = snapshot(ws, "root");
    std::vector<std::string> changed;
    std::array<bool, kSourceFolders.size()> copied{};
    for (std::size_t i = 0; i < kSourceFolders.size(); ++i) {
        changed.push_back("root/copie" + std::to_string(i));
        copied.at(i) = tolvan::div::copyFileOrFolder(FileRef(qabs(ws, kSourceFolders.at(i))), FileRef(qabs(ws, changed.back())));
    }
    for (const char *sub : {"admServer", "admClient/js", "custServer", "shared", "db", "backup", "envoi"}) {
        const std::string folder = kApp + "/" + sub;
        const std::int64_t result = tolvan::div::DeleteEntireFolder(FileRef(qabs(ws, folder)), false);
        // Reached through real folders only, so nothing in it can resist (the run is root's).
        if (has(before, parentOf(folder), 'd')) {
            if (result != 0)
                finding("deletion of " + folder + " failed (" + std::to_string(result) + ")\n"
                        + describe(subtree(before, folder)));
            changed.push_back(folder); // gone, checked below
        }
    }
    const Snapshot after = snapshot(ws, "root");
    expectSame(without(before, changed), without(after, changed), "outside the copies and the deleted folders");
    for (std::size_t i = 0; i < kSourceFolders.size(); ++i) {
        const std::string &from = kSourceFolders.at(i);
        const std::string &into = changed.at(i);
        // Reached through real folders, and nothing in it that cannot be copied.
        const bool copiable = before.contains(from) && !holdsSpecial(before, from);
        if (copied.at(i) != copiable)
            finding("copy of " + from + (copied.at(i) ? " succeeded" : " failed") + "\n" + describe(subtree(before, from)));
        if (copied.at(i)) {
            const Snapshot copy = subtree(after, into + "/" + nameOf(from));
            expectSame(asCopied(subtree(before, from), ws.umask), linkModesIgnored(copy), "copy of " + from);
            if (subtree(after, into).size() != copy.size() + 1)
                finding("more than the copy in " + into + "\n" + describe(subtree(after, into)));
        }
    }
    for (std::size_t i = kSourceFolders.size(); i < changed.size(); ++i)
        if (after.contains(changed[i]))
            finding(changed[i] + " still there after its deletion\n" + describe(subtree(after, changed[i])));
}

// The deployment worker with its steps callable one by one.
class Deployment : public tolvan::threadMaint {
public:
    using threadMaint::Run;
    using threadMaint::threadMaint;
};

const std::vector<std::string> kLeftovers{kApp + "/.tolvan-ancien", kApp + "/.tolvan-maj", kApp + "/.tolvan-maj-en-cours"};
// The maintenance locks live under C:\ProgramData\tolvan-verif\verrous, which the runs make; the
// input never lays anything out there.
const std::string kLocks = "root/C";
const std::string kLockFile = kLocks + "/ProgramData/tolvan-verif/verrous/c0001.lock";
// The lock file that earlier versions kept in the instance folder.
const std::string kOldLock = kApp + "/.tolvan-maintenance.lock";

// What a run may change besides its own work: the lock folder, and the earlier version's lock
// file when it is a file of one name (anything else at that name is not the program's, and
// stays as it is).
std::vector<std::string> lockEntries(const Snapshot &before)
{
    std::vector<std::string> entries{kLocks};
    if (has(before, kOldLock, 'f') && before.at(kOldLock).links == 1)
        entries.push_back(kOldLock);
    return entries;
}

void runDeployment(const Workspace &ws, bool whole)
{
    const Snapshot before = snapshot(ws, "root");
    Deployment worker(1, 1);
    if (whole) {
        worker.runHere();
    } else {
        worker.resultat = 1;
        worker.definitDossiersSource();
        worker.definitDossiers(1);
        worker.preparerVersion();
        if (worker.resultat == 1)
            worker.echangeDossiers();
        if (worker.resultat == 1)
            worker.nettoieAncien();
    }
    const QStringList lines = takeLines();
    const Snapshot after = snapshot(ws, "root");
    const std::string report = lines.join(QStringLiteral(" | ")).toStdString();

    const std::vector<std::string> managed{kApp + "/admServer", kApp + "/admClient/js", kApp + "/custServer"};
    const std::string shared = kApp + "/shared";
    expectSame(without(before, {kApp, kLocks}), without(after, {kApp, kLocks}), "outside the instance folder (" + report + ")");
    const std::vector<std::string> locks = lockEntries(before);
    std::vector<std::string> touched = managed;
    touched.insert(touched.end(), kLeftovers.begin(), kLeftovers.end());
    touched.push_back(shared);
    touched.insert(touched.end(), locks.begin(), locks.end());
    expectSame(without(before, touched), without(after, touched), "the instance's other entries (" + report + ")");

    const bool leftovers = std::any_of(kLeftovers.begin(), kLeftovers.end(), [&](const auto &l) { return before.contains(l); });
    const bool sharedMissing = !before.contains(shared);
    bool sourceOk = true;
    for (const std::string &folder : kSourceFolders)
        sourceOk = sourceOk && has(before, folder, 'd')
                   && (!holdsSpecial(before, folder) || (folder == kSource + "/shared" && !sharedMissing));
    bool instanceOk = has(before, kApp, 'd') && has(before, kApp + "/admClient", 'd') && has(before, shared, 'd') != sharedMissing
                      && before.contains(kDb) && before.at(kDb).type != 'l';
    for (const std::string &folder : managed)
        instanceOk = instanceOk && has(before, folder, 'd');
    const bool done = lines.contains(QStringLiteral("copie : serverCust c0001 faite. OK. "));
    if (sourceOk && instanceOk && !leftovers && !done)
        finding("the deployment of a sound tree failed: " + report);

    const auto newVersion = [&](const std::string &folder, const std::string &from) {
        return subtree(after, folder) == linkModesIgnored(asCopied(subtree(before, from), ws.umask));
    };
    const std::array<std::string, 3> sources{kSource + "/admServer", kSource + "/admClient/js", kSource + "/custServer"};
    if (done) {
        for (std::size_t i = 0; i < managed.size(); ++i)
            if (!newVersion(managed[i], sources[i]))
                finding("deployed " + managed[i] + " is not the new version: " + report + "\n"
                        + describe(subtree(after, managed[i])));
        if (sharedMissing ? !newVersion(shared, kSource + "/shared") : subtree(before, shared) != subtree(after, shared))
            finding("shared after the deployment: " + report + "\n" + describe(subtree(after, shared)));
        // Run as root, nothing the tree holds can resist its removal; what is left would stop
        // the instance's next deployment.
        for (const std::string &l : kLeftovers)
            if (after.contains(l))
                finding(l, " left after a deployment that succeeded: ", report);
        if (locks.size() == 2 && after.contains(kOldLock))
            finding("the earlier version's lock file left after a deployment that succeeded: ", report);
        if (!has(after, kLockFile, 'f'))
            finding("a deployment that succeeded without its lock file: ", report);
        return;
    }
    // A failed deployment leaves each program folder in place wholly old or wholly new (unless it
    // finished an earlier run's exchange, with folders of that run).
    for (std::size_t i = 0; i < managed.size(); ++i)
        if (!leftovers && after.contains(managed[i]) && subtree(after, managed[i]) != subtree(before, managed[i])
            && !newVersion(managed[i], sources[i]))
            finding(managed[i] + " half old, half new after a failed deployment: " + report + "\n"
                    + describe(subtree(after, managed[i])));
    // Before any exchange began, nothing of the instance changed but an earlier version's lock file.
    if (!leftovers && lines.filter(QStringLiteral("supprimé. OK.")).isEmpty())
        expectSame(without(before, locks), without(after, locks), "the instance after a failed preparation (" + report + ")");
}

void runCleanUp(const Workspace &ws, bool backupsOnly)
{
    const Snapshot before = snapshot(ws, "root");
    tolvan::threadService worker(1, 1, backupsOnly ? QStringLiteral("supprSauv") : QStringLiteral("SupAncienDb"));
    worker.runHere();
    const QStringList lines = takeLines();
    const Snapshot after = snapshot(ws, "root");
    const std::string report = lines.join(QStringLiteral(" | ")).toStdString();
    const std::vector<std::string> locks = lockEntries(before);
    if (worker.instanceRefusee()) {
        if (has(before, kApp, 'd') && has(before, kDb, 'f'))
            finding("a sound instance refused: " + report);
        expectSame(without(before, locks), without(after, locks), "a refused instance (" + report + ")");
        return;
    }
    if (!backupsOnly) {
        std::vector<std::string> deleted;
        for (const char *sub : {"db", "backup", "envoi"}) {
            const std::string folder = kApp + "/" + sub;
            if (!has(before, folder, 'd'))
                continue;
            deleted.push_back(folder);
            const QString line = QStringLiteral("Suppression dossier %1 app: c0001 OK ").arg(QLatin1String(sub));
            if (after.contains(folder) || !lines.contains(line))
                finding(folder, " not deleted: ", report, "\n", describe(subtree(after, folder)));
        }
        deleted.insert(deleted.end(), locks.begin(), locks.end());
        expectSame(without(before, deleted), without(after, deleted), "outside the deleted folders (" + report + ")");
        return;
    }
    const std::string backup = kApp + "/backup";
    Snapshot expected = before;
    if (has(before, backup, 'd'))
        for (const auto &[path, e] : before)
            if (path.starts_with(backup + "/") && path.find('/', backup.size() + 1) == std::string::npos) {
                const bool emptyFolder = e.type == 'd' && subtree(before, path).size() == 1;
                if (e.type != 'd' || emptyFolder)
                    expected.erase(path); // an old entry, removed on its own
            }
    expectSame(without(expected, locks), without(after, locks), "the backups after their clean-up (" + report + ")");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Workspace &ws = workspace();
    Reader in(data, size);
    const std::uint8_t choice = in.byte();
    layOut(ws, in);
    (void)tolvan::App().takeResultat();
    switch (choice % 4) {
    case 0:
        runFolderOperations(ws);
        break;
    case 1:
    case 2:
        runDeployment(ws, choice % 4 == 2);
        break;
    default:
        runCleanUp(ws, (choice & 4) != 0);
        break;
    }
    expectSame(ws.canary, snapshot(ws, "canary"), "the canary outside the drive root");
    return 0;
}
