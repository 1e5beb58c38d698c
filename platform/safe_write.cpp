/*
 * Replaces a file's contents in one step: the bytes gather in a temporary beside the target, which
 * takes the target's name only once they are on disk. open() settles the target and its mode and
 * makes the temporary, write() and writeAt() fill it through the shared descriptor, and commit()
 * flushes and renames. The first error is kept and makes later calls fail, so a caller may check
 * only at the end. The destructor closes the descriptor and removes a temporary that was not
 * committed.
 */
#include "safe_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe {

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/x" gives "/", "a/b" gives "a", and a bare "x" gives "." above.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a link names, followed to the end: the path as it stands when it is no link.
bool resolveLink(const std::string& path, std::string& resolved, std::string& error)
{
    constexpr int maxLinks = 40; // as the kernel allows
    resolved = path;
    for (int i = 0; i < maxLinks; ++i) {
        struct stat st;
        // A missing name also ends the walk with success, so a link to a file not yet made
        // resolves to the name to create.
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        // Some file systems report size 0 for a link, hence the 4096; readlink adds no terminator,
        // so its count sets the length.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(resolved.c_str(), link.data(), link.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the folder holding it: "/home/u/rc" naming "dots/rc" becomes
        // "/home/u/dots/rc".
        resolved = link[0] == '/' ? link : folderOf(resolved) + "/" + link;
    }
    error = std::strerror(ELOOP);
    return false;
}

// The name of a folder's next entry, or null after the last. glibc's 64-bit form even in a 32-bit
// build: a file system that hands out 64-bit entry positions (ext4 to a 32-bit program on a 64-bit
// kernel) would end a 32-bit listing early with EOVERFLOW.
const char* nextEntryName(DIR* dir)
{
#ifdef __GLIBC__
    const dirent64* entry = ::readdir64(dir);
#else
    const dirent* entry = ::readdir(dir);
#endif
    return entry ? entry->d_name : nullptr;
}

// A writer killed between making its temporary and renaming it leaves `.NAME.XXXXXX` behind.
void removeStale(const std::string& folder, const std::string& name, long long seconds)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + name + ".";
    const std::time_t now = std::time(nullptr);
    while (const char* entry = nextEntryName(dir)) {
        const std::string found = entry;
        // mkstemp fills in exactly six characters: for "a.cfg" the prefix ".a.cfg." has 7, so only
        // names of 13 match.
        if (found.size() != prefix.size() + 6 || found.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + found;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > seconds)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

File::~File()
{
    if (fd_ >= 0)
        ::close(fd_);
    // After the rename the temporary's name is no longer ours, so it is left alone.
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool File::fail(const std::string& why)
{
    // A later "not open" must not hide the failure that caused it.
    if (error_.empty())
        error_ = why;
    return false;
}

bool File::open(const std::string& path, const Options& options)
{
    if (path.empty())
        return fail("no file name");
    target_ = path;
    if (options.followLink) {
        std::string why;
        if (!resolveLink(path, target_, why))
            return fail(why);
    }
    struct stat st;
    mode_t mode = 0;
    if (::lstat(target_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return fail("it is a symbolic link, left as it is");
        if (!S_ISREG(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file, left as it is");
        // The rename puts a new file in place of the old, so the old permission bits are carried
        // over.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(std::strerror(errno));
    } else {
        // The umask can be read only by setting it, so it is put back at once; 022 gives mode
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const std::string folder = folderOf(target_);
    if (options.staleSeconds > 0)
        removeStale(folder, nameOf(target_), options.staleSeconds);
    // In the target's own folder, since rename cannot cross file systems.
    std::string temporary = folder + "/." + nameOf(target_) + ".XXXXXX";
    // mkstemp opens with O_CREAT|O_EXCL: a name someone else made first is never ours.
    fd_ = ::mkstemp(temporary.data());
    if (fd_ < 0)
        return fail(std::strerror(errno));
    temporary_ = temporary;
    // mkstemp makes the file with mode 0600; fchmod sets the wanted mode regardless of the umask.
    if (::fcntl(fd_, F_SETFD, FD_CLOEXEC) != 0 || ::fchmod(fd_, mode) != 0)
        return fail(std::strerror(errno));
    return true;
}

bool File::write(std::string_view bytes)
{
    if (fd_ < 0 || !error_.empty())
        return fail("not open");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of nothing counts as a full disk, or the loop might never end.
        if (n <= 0)
            return fail(n < 0 ? std::strerror(errno) : std::strerror(ENOSPC));
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::writeAt(off_t offset, std::string_view bytes)
{
    if (fd_ < 0 || !error_.empty())
        return fail("not open");
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite leaves the file position alone, so the next write() still appends where the last
        // one stopped.
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? std::strerror(errno) : std::strerror(ENOSPC));
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::commit()
{
    if (fd_ < 0 || !error_.empty())
        return fail("not open");
    if (committed_)
        return true;
    // Before the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(fd_) != 0)
        return fail(std::strerror(errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(std::strerror(errno));
    committed_ = true;
    // The rename itself lasts only once the folder's entry is on disk.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed is no failure: the target already holds the new
    // bytes.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFile(const std::string& path, std::string_view bytes, std::string& error, const Options& options)
{
    File file;
    const bool ok = file.open(path, options) && file.write(bytes) && file.commit();
    if (!ok)
        error = file.error();
    return ok;
}

} // namespace safe
