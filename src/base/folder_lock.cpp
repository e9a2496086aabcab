// Exclusive, non-waiting locks on the folders a run writes in, held until the process ends.
#include "base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

namespace {

struct held_folder {
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;  // the descriptor that carries the lock
};

struct folder_lock_state {
    std::vector<held_folder> held;
    bool no_locks_said = false;
};

folder_lock_state& state() {
    static folder_lock_state s;
    return s;
}

std::string absolute_name(const std::string& folder) {
    char* p = ::realpath(folder.c_str(), nullptr);
    if (!p) return folder;
    std::string name(p);
    std::free(p);
    return name;
}

// A folder that cannot be locked (a file system without locks): the run goes on, said once.
void say_no_locks(const std::string& folder, int err) {
    if (state().no_locks_said) return;
    state().no_locks_said = true;
    list_write("Warning: folder \"" + folder + "\" cannot be locked (" + std::strerror(err) +
               "): the run goes on, but another run that writes there at the same time is not "
               "stopped");
}

}  // namespace

std::string folder_of(std::string_view file) {
    const std::string name(trim(file));
    const std::size_t k = name.rfind('/');
    if (k == std::string::npos) return ".";
    return k == 0 ? std::string("/") : name.substr(0, k);
}

std::string hold_folders(std::vector<std::string> folders) {
    for (std::string& f : folders) f = absolute_name(f.empty() ? std::string(".") : f);
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // Nothing can be written in a folder that is not there.
            if (errno != ENOENT && errno != ENOTDIR) say_no_locks(folder, errno);
            continue;
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        const std::vector<held_folder>& held = state().held;
        if (known && std::any_of(held.begin(), held.end(), [&](const held_folder& h) {
                return h.dev == st.st_dev && h.ino == st.st_ino;
            })) {
            ::close(fd);  // held already: a second lock of this process would refuse it
            continue;
        }
        int r = 0;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            state().held.push_back({st.st_dev, st.st_ino, fd});
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return folder;
        say_no_locks(folder, err);
    }
    return {};
}

std::string folder_in_use_line(std::string_view folder) {
    return "another run is writing its results in folder \"" + std::string(folder) +
           "\": this run stops before it writes anything (wait for that run to end, or start "
           "this one in another folder)";
}

void release_folders() {
    for (const held_folder& h : state().held) ::close(h.fd);
    state().held.clear();
}

}  // namespace quarnel
