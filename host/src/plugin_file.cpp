#include "plugin_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnData = ELFDATA2LSB;
#else
constexpr unsigned char kOwnData = ELFDATA2MSB;
#endif
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Whether `count` records of `size` bytes from `offset` lie within `length`
// bytes, without overflow.
bool within(uint64_t offset, uint64_t count, uint64_t size, uint64_t length) {
    if (offset > length) return false;
    return size == 0 || count <= (length - offset) / size;
}

bool read_at(int fd, void* to, size_t bytes, uint64_t offset) {
    auto* p = static_cast<unsigned char*>(to);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, p, bytes, off_t(offset));
        if (n <= 0) return false;
        p += n;
        bytes -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool plugin_file_whole(const std::string& path, std::string* why) {
    auto cut_short = [&](const char* what) {
        if (why) *why = std::string("the file is cut short: ") + what + " past its end";
        return false;
    };
    // Not opened for waiting: a FIFO put in place of the file is no library.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const uint64_t length = uint64_t(st.st_size);
    unsigned char ident[EI_NIDENT];
    if (length < sizeof ident || !read_at(fd.get(), ident, sizeof ident, 0) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != kOwnClass || ident[EI_DATA] != kOwnData)
        return true;   // not a library of this machine: the loader says so
    Ehdr eh;
    if (length < sizeof eh || !read_at(fd.get(), &eh, sizeof eh, 0)) return cut_short("its header reaches");
    if (eh.e_phentsize != sizeof(Phdr)) return true;   // the loader refuses it
    uint64_t count = eh.e_phnum;
    if (count == PN_XNUM) {
        // Too many headers for the field: the count is in the first section header.
        Shdr sh;
        if (eh.e_shentsize != sizeof(Shdr)) return true;
        if (!within(eh.e_shoff, 1, sizeof sh, length) || !read_at(fd.get(), &sh, sizeof sh, eh.e_shoff))
            return cut_short("its section headers reach");
        count = sh.sh_info;
    }
    if (!within(eh.e_phoff, count, sizeof(Phdr), length)) return cut_short("its program headers reach");
    for (uint64_t k = 0; k < count; ++k) {
        Phdr ph;
        if (!read_at(fd.get(), &ph, sizeof ph, eh.e_phoff + k * sizeof ph))
            return cut_short("its program headers reach");
        if (ph.p_type != PT_NULL && ph.p_filesz > 0 && !within(ph.p_offset, 1, ph.p_filesz, length))
            return cut_short("a segment reaches");
    }
    return true;
}

}  // namespace orvane
