// The files the `orvane` command writes (recordings, window snapshots) are
// written as a new file beside their target and renamed into its place once
// complete: the target never holds a half-written file, and a write that
// fails leaves it as it was.  The folder is held open meanwhile, and the new
// file is renamed and removed through it, so that a folder moved away during
// a run never keeps an unfinished file.  Until then the new file is on a list
// that a signal ending the program (SIGINT, SIGTERM, SIGHUP) clears first.
#pragma once

#include <string>

namespace orvane::app {

// Where a file written to `path` goes: `path` through its symbolic links,
// dangling ones included, so that a link stays a link and keeps pointing at
// the new file.  False with the reason when a name on the way cannot be
// looked up (too long, a loop of links, a folder that cannot be searched) or
// when a link lies in a shared folder (sticky and writable by all) and
// belongs to neither the runner nor the folder's owner: following it could
// lead a write anywhere its owner likes, and the system refuses to follow
// such links for the same reason.
bool final_place(const std::string& path, std::string* place, std::string* why);

// Why `path` (links followed) could not be read or replaced as a sound file
// or an image: "it is a folder", "it is not a regular file" (a FIFO, a
// device, a socket); empty when it is a regular file or is not there.
std::string not_a_regular_file(const std::string& path);

// A key that two names of one file share: the file's device and inode where
// it exists (links followed), else its absolute place with the folders
// resolved.  One lookup per name, so that many names are compared in linear
// time.
std::string file_identity(const std::string& path);

class NewFile {
public:
    NewFile() = default;
    ~NewFile();   // discards an unfinished file
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Checks that the runner could put a file in place of `path` (not a
    // folder or another kind of file, a target it may write, a name that
    // fits, a shared folder whose rules let it replace the target), then
    // creates the new file in the target's folder, named `prefix` and six
    // random characters.  False with the reason, nothing created.
    bool create(const std::string& path, const char* prefix, std::string* why);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Where the file goes: the target through its links.
    const std::string& place() const { return place_; }
    // Syncs the file, gives it the mode of the file it replaces (and its
    // owner and group, as far as the runner may), closes it and renames it
    // into place.  False with the reason, the new file removed, also when the
    // target's folder was moved away or replaced since the file was made.
    bool commit(std::string* why);
    // Closes and removes the new file; the target stays as it was.
    void discard();

private:
    void forget();
    int fd_ = -1;
    int dir_ = -1;        // the target's folder, held open while the file is unfinished
    std::string place_;
    std::string name_;    // the target's name in that folder
    std::string temp_;    // the new file's name in that folder
    struct Unfinished* listed_ = nullptr;
};

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored when the program
// started) remove every unfinished new file, then end the program as the
// signal would have.
void remove_unfinished_files_on_signals();

}  // namespace orvane::app
