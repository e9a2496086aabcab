// The words of a result's place: what keeps a result from being written, and what a commit met.
#include "base/result_words.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_identity.h"
#include "base/result_commit.h"
#include "base/result_internal.h"
#include "base/result_place.h"

namespace quarnel {

namespace result_detail {

// Turns the state left by the walk, commit and removal of a result into phrases for messages.
// write_fault has result_resolve fill a result_spot, then either words its error or, on 0, lets
// spot_write_fault probe the place itself. result_commit_words joins what a result_commit
// recorded: a finished file taken off its name, the objects met, and where the earlier file is. In
// most functions that return a string, an empty one means there is nothing to say, so callers test
// for it. The phrases share small helpers for object types, owners and full names, which keeps
// their wording alike.
const char* thing_words(mode_t mode) {
    if (S_ISREG(mode)) return "file";
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "named pipe";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISSOCK(mode)) return "socket";
    return "device";
}

}  // namespace result_detail

using result_detail::thing_words;

const char* result_object_words(mode_t mode) { return thing_words(mode); }

std::string result_owner_name(uid_t uid) {
    // getpwuid returns null for a uid without an entry, and otherwise a record in static storage
    // that a later lookup may overwrite, so the name is copied into the returned string at once.
    if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
    return "user " + std::to_string(uid);
}

std::string result_shared_folder_words(mode_t mode) {
    // Write permission for others is tested first, so mode 01777 gives the first phrase although
    // its group may write too, and 01775 gives the second. The sticky bit is not tested here: the
    // mode passed must be that of a shared sticky folder.
    return (mode & S_IWOTH) != 0 ? "a folder that every user may write (sticky, as /tmp)"
                                 : "a folder that its group may write (sticky)";
}

namespace {

// Copies the text, because the buffer behind strerror may be overwritten by a later call.
std::string system_reason(int err) { return std::strerror(err); }

// What keeps the result checked in `spot` from being written once the walk took it (`err` 0):
// empty when nothing does.
std::string spot_write_fault(const result_spot& spot, const char* where) {
    // Tested before anything else, so a reserved name is refused whatever stands there, even where
    // the walk led to one of the run's own descriptors.
    if (result_reserved_name(spot.last)) {
        return "its name \"" + std::string(spot.last) +
               "\" is the name of a lock file or a temporary file of the results' holds";
    }
    if (spot.held_fd >= 0) {
        // Written through the run's own descriptor, which must take it.
        const int mode = ::fcntl(spot.held_fd, F_GETFL);
        // O_RDONLY is 0 and so cannot be tested as a bit: the access bits are masked out and
        // compared. Write-only and read-write descriptors both pass; a closed one gives -1 and
        // goes on to the words below.
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) return {};
        static const char* const names[] = {"standard input", "standard output", "standard error"};
        // held_fd indexes the three names directly, so it must be 0, 1 or 2.
        return std::string("it leads to this run's ") + names[spot.held_fd] + " (descriptor " +
               std::to_string(spot.held_fd) + "), which " +
               (mode < 0 ? "is closed (" + system_reason(errno) + ")"
                         : std::string("is open for reading only")) +
               ": nothing can be written through it";
    }
    if (result_read_only(spot)) {
        char octal[8];
        // The mask keeps the permission, setuid, setgid and sticky bits, at most four octal
        // digits, so the text fits the buffer with its ending zero. A regular file of mode 0100444
        // is shown as 0444.
        std::snprintf(octal, sizeof(octal), "%04o", static_cast<unsigned>(spot.mode & 07777));
        return std::string("it is read-only (mode ") + octal + ")";
    }
    // The last name is not followed if it is a link, so the probes below act on the object the
    // walk ended at. For a proc_link spot the flag is 0, and both the access check and the open go
    // through the link.
    const int nofollow = spot.proc_link ? 0 : AT_SYMLINK_NOFOLLOW;
    switch (spot.kind) {
        case result_kind::folder:
            return "it is a folder";
        case result_kind::socket:
            return "it is a socket, which cannot be opened as a file";
        case result_kind::direct: {
            // AT_EACCESS asks for the effective user and group, the ones an open is judged by;
            // without it faccessat would answer for the real ones.
            if (::faccessat(spot.dir, spot.last, W_OK, AT_EACCESS | nofollow) != 0)
                return "it cannot be opened for writing (" + system_reason(errno) + ")";
            // A device is opened as the run will open it (one whose driver is missing opens
            // nowhere), where it stands; a pipe is not: closing it would end its reader's input.
            if (S_ISFIFO(spot.mode)) return {};
            // O_NONBLOCK keeps the open from waiting on a device that is not ready, and O_NOCTTY
            // keeps a terminal from becoming the controlling terminal of the run. O_NOFOLLOW goes
            // with the flag chosen above.
            const int fd = ::openat(
                spot.dir, spot.last,
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
            if (fd < 0) return "it cannot be opened for writing (" + system_reason(errno) + ")";
            // The name may have changed hands between the walk and this open, so the opened object
            // is compared with the one the walk recorded. The descriptor is closed on either
            // outcome, before the verdict is returned.
            const bool same = same_object(file_id_of(fd), result_spot_id(spot));
            ::close(fd);
            if (!same) {
                return "it cannot be opened for writing (another file came to stand at its "
                       "name while it was checked)";
            }
            return {};
        }
        // Neither kind is opened for writing here. Both depend on the folder, which must let the
        // run create an entry, and the check after the switch asks that.
        case result_kind::regular:
        case result_kind::none:
            break;
    }
    // A new file is made in the folder, and takes the name there.
    if (::faccessat(spot.dir, ".", W_OK | X_OK, AT_EACCESS) == 0) return {};
    // Saved at once, since the calls that build the message below can change errno.
    const int err = errno;
    char full[result_name_bytes];
    std::string shown = where;
    // Asking for the name "." in the folder gives the folder's own path with "/." at its end,
    // which is cut off: "/data/run/." becomes "/data/run", and "/." becomes "/" rather than an
    // empty name. If the path cannot be had, the text from the walk stays.
    if (result_spot_name(spot, ".", full, sizeof(full))) {
        shown = full;
        if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, "/.") == 0)
            shown.resize(shown.size() - 2);
        else if (shown == "/.")
            shown = "/";
    }
    // Another user's file is never written in place: a new file of the run's user replaces it,
    // which its folder must take.
    const std::string owner = spot.kind == result_kind::regular && spot.uid != ::geteuid()
                                  ? "it is a file of " + result_owner_name(spot.uid) + ", and "
                                  : "";
    return owner + "its folder \"" + shown + "\" does not take a new file (" + system_reason(err) +
           ")";
}

// The length of the longest part of `name` between its slashes.
std::size_t longest_part(const std::string& name) {
    // Each round measures from `at` to the next slash or the end. For "a/bcd" the parts are 1 and
    // 3 long, and the result is 3. Since `at` moves past the end after the last part, an empty
    // name or one ending in a slash adds a part of length 0 and the loop still stops.
    std::size_t longest = 0;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        longest = std::max(longest, end - at);
        at = end + 1;
    }
    return longest;
}

std::string thousands(std::size_t v) {
    std::string digits = std::to_string(v);
    // Works from the right, so an insertion does not shift the positions still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Numbers of up to three digits stay as they are.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

// What keeps `name` from being written; with `check`, what its walk meets is kept for the later
// walks.
std::string write_fault(const std::string& name, bool check) {
    result_spot spot;
    char where[result_name_bytes];
    // The check before the first step: what stands at every name the walk meets (the result's,
    // its links', its folders') is kept, and every later walk acts only where the same stands.
    if (check) result_detail::begin_check();
    // Must run between begin_check and end_check when `check` is set. The spot and `where` are
    // read after a failure too, as the words for each error come from them.
    const int err = result_resolve(name.c_str(), spot, where, sizeof(where));
    // end_check is reached just when begin_check was, and before any words are made. A true result
    // means that the walk could not be kept in full, which becomes a fault below even if the place
    // itself could be written.
    const bool checked_full = check && result_detail::end_check();
    std::string fault;
    const std::string thing = std::string(thing_words(spot.mode)) +
                              (spot.uid != ::geteuid() ? " of " + result_owner_name(spot.uid) : "");
    switch (err) {
        case 0:
            fault = spot_write_fault(spot, where);
            // A fault of the place itself goes first; the failure to keep the check is told when
            // there is no other.
            if (fault.empty() && checked_full) {
                fault = "what stands at its name cannot be kept for the later steps (" +
                        system_reason(ENOMEM) + ")";
            }
            break;
        case ESTALE:
            // `checked` holds the mode of what the run found earlier, and 0 stands for a free
            // name, so there is no earlier object to name here.
            if (spot.checked == 0) {
                fault = "a " + thing +
                        " came to stand at its name after the run found the name free at its "
                        "start: it is kept as it is, and nothing is written there";
            } else {
                // An object replaced on the way to the result, such as a folder or a link, is
                // named by its own path. Otherwise the change is at the result's name itself.
                const std::string at = spot.checked_on_way && where[0] != '\0'
                                           ? "\"" + std::string(where) + "\""
                                           : std::string("its name");
                fault = "a " + thing + " came to stand at " + at + " in place of the " +
                        thing_words(spot.checked) + " that the run " +
                        (S_ISDIR(spot.checked) ? "walked" : "found") +
                        " there at its start: it is kept as it is, and nothing is written there";
            }
            break;
        case EPERM:
            fault = std::string("it is a ") + (S_ISFIFO(spot.mode) ? "named pipe" : "file") +
                    " of " + result_owner_name(spot.uid) + " in " +
                    result_shared_folder_words(spot.dir_mode) +
                    ", and that user is neither this run's user nor the folder's owner: it is "
                    "not written";
            break;
        case ENAMETOOLONG:
            // The given name is blamed for its length just when no link was followed.
            // result_name_bytes counts the ending zero, so a name of exactly that size is already
            // too long and the limit told is one less.
            if (spot.links == 0 && name.size() >= result_name_bytes) {
                fault = "its name is " + thousands(name.size()) +
                        " bytes long, and a file name has at most " +
                        thousands(result_name_bytes - 1) + " bytes";
            } else if (spot.links == 0 && longest_part(name) > 255) {
                fault = "a part of its name is " + thousands(longest_part(name)) +
                        " bytes long, and a name in a folder has at most 255 bytes";
            } else {
                // Reached once a link was followed, or when the given name breaks neither limit
                // measured above.
                fault = "its symbolic links lead to a name longer than the system takes (" +
                        system_reason(err) + ")";
            }
            break;
        case ELOOP:
            fault = "its symbolic links cannot be followed (" + system_reason(err) + ")";
            break;
        default:
            // The order matters: a deleted folder and a lack of descriptors or memory are picked
            // out before the general message, which would blame the folder's permissions or
            // absence.
            if (spot.folder_gone) {
                fault = "its folder \"" + std::string(where[0] ? where : ".") +
                        "\" has been deleted, and a deleted folder takes no new file";
            } else if (err == EMFILE || err == ENFILE || err == ENOMEM) {
                // No folder at fault: the run itself has no room left to look.
                std::string folder = where;
                // An empty path or "./" means the working folder, which says little in a message,
                // so its full path is asked for, with "." if getcwd fails. The reason printed
                // comes from `err`, which getcwd cannot change.
                if (folder.empty() || folder == "./") {
                    char cwd[result_name_bytes];
                    folder = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
                }
                fault =
                    "its folder \"" + folder + "\" cannot be opened (" + system_reason(err) + ")";
            } else if (spot.refused_link) {
                fault = "its symbolic link \"" + std::string(where) + "\", of " +
                        result_owner_name(spot.uid) + ", is in " +
                        result_shared_folder_words(spot.dir_mode) +
                        ", and that user is neither this run's user nor the folder's owner: it "
                        "is not followed";
            } else {
                fault = "its folder \"" + std::string(where[0] ? where : name.c_str()) +
                        "\" does not take a new file (" + system_reason(err) + ")";
            }
            break;
    }
    // The spot is closed once, here, after the words are built from it. This is why the cases
    // above set `fault` and break instead of returning; a new case should do the same.
    result_spot_close(spot);
    return fault;
}

// The full name of `last` in the result's folder, or `last` itself where the system cannot name
// the folder.
std::string full_name(const result_spot& spot, const char* last) {
    char full[result_name_bytes];
    return result_spot_name(spot, last, full, sizeof(full)) ? std::string(full) : std::string(last);
}

// "a symbolic link", "a file of user 1234".
std::string an_object(const file_id& id) {
    return std::string("a ") + thing_words(id.mode) +
           (id.uid != ::geteuid() ? " of " + result_owner_name(id.uid) : "");
}

// What the name `name`, `r` to the run, is in the words.
std::string name_words(const result_spot& spot, const char* name, result_met::role r) {
    const std::string full = "\"" + full_name(spot, name) + "\"";
    switch (r) {
        case result_met::role::result:
            return "its name " + full;
        case result_met::role::earlier_file:
            return full + ", where the run had put the earlier file,";
        case result_met::role::moved_off:
            return full + ", where the run had moved what stood at its name,";
        case result_met::role::finished_file:
            break;
    }
    // Reached by finished_file, which leaves the switch by its break. The phrase ends in a comma,
    // as do the other two for names the run made, because the caller's sentence goes on after it.
    return full + ", the name that the run gave its finished file,";
}

// Where an object that a commit met came, and where it stands now.
std::string met_words(const result_commit& c, const result_met& m) {
    const result_spot& spot = *c.spot;
    // Where the run cannot tell which of two names an object came to, only where it stands.
    std::string said =
        an_object(m.id) + " came to stand at " +
        (m.or_result ? "its name \"" + full_name(spot, spot.last) + "\" or at " : std::string()) +
        name_words(spot, m.came_to, m.came_role) + " while the run put its file in place";
    // When the object is still where it came and that place is certain, one clause is enough. With
    // or_result two names were told, so the words go on to say at which of them it stands.
    if (std::strcmp(m.at, m.came_to) == 0 && !m.or_result)
        return said + ": it is kept there as it is";
    if (m.at[0] == '\0') return said + ", and another process has moved or removed it since";
    // `stuck` holds the errno of the failed attempt to move the object off. At the result's name
    // with `stuck` 0, the plain ending below is used.
    if (std::strcmp(m.at, spot.last) == 0 && m.stuck != 0) {
        return said + ": it stands at the result's name \"" + full_name(spot, spot.last) +
               "\" now, as the run could not move it off (" + std::strerror(m.stuck) + ")";
    }
    return said + ": it stands at \"" + full_name(spot, m.at) + "\" now, and is kept as it is";
}

// Where the earlier result is, where the words need to say it.
std::string earlier_words(const result_commit& c) {
    const result_spot& spot = *c.spot;
    const std::string at = c.earlier_at[0] != '\0' ? full_name(spot, c.earlier_at) : "";
    switch (c.earlier_is) {
        case earlier_place::none:
        case earlier_place::removed:
        case earlier_place::aside:
            return {};
        case earlier_place::at_name:
            // An untouched earlier file is worth telling only when the commit failed after meeting
            // something. Where the file was placed, or nothing was met, the part is left out.
            return c.placed || c.met_count == 0 ? std::string()
                                                : "the earlier file stands at its name as before";
        case earlier_place::put_back:
            return "the earlier file is back at its name";
        case earlier_place::kept:
            // The path in `at` is the one the user needs to find the old file. EEXIST gets its own
            // phrase, as the system's text would not say that the result's name was the one taken.
            return std::string(c.placed ? "its earlier file stays as \""
                                        : "the earlier file stays as \"") +
                   at + "\" (" +
                   (c.earlier_err == EEXIST
                        ? std::string("something else had come to the result's name")
                        : std::string(std::strerror(c.earlier_err))) +
                   "): " +
                   (c.placed ? "remove it once you no longer need it"
                             : "it is the result as it was before this run");
        case earlier_place::gone:
            // An empty `at` means that no other name was recorded for the earlier file, so its
            // loss is told at the result's name; otherwise it is told at the name the run had
            // given it.
            return at.empty() ? "the earlier file is no longer at its name: another process "
                                "replaced or removed it"
                              : "the earlier file is no longer at \"" + at +
                                    "\", where the run had put it: another process replaced or "
                                    "removed it there";
    }
    return {};
}

}  // namespace

std::string result_commit_words(const result_commit& c) {
    std::string said;
    // Joins the parts with "; " and skips empty ones, so the helpers can return nothing without
    // leaving a stray separator.
    const auto add = [&said](const std::string& part) {
        if (!part.empty()) said += (said.empty() ? "" : "; ") + part;
    };
    if (c.taken_off) {
        const std::string at = "\"" + full_name(*c.spot, c.spot->last) + "\"";
        // relink_err picks the ending when the file was not linked again: ENOENT when it had no
        // name left, ESTALE when the new link was itself displaced, and other values by the
        // system's text.
        add(c.linked_again
                ? "another process moved the finished file off its name " + at +
                      " right after it took that name; the file still had a name where it was "
                      "moved, and took the result's name again by a new link, which never "
                      "replaces"
                : "the finished file took its name " + at +
                      ", and another process removed or moved it from there right after: the "
                      "run found nothing at the name, and the file " +
                      (c.relink_err == ENOENT ? std::string("had no name left to link from")
                       : c.relink_err == ESTALE
                           ? std::string("was linked there again, and something else took the "
                                         "name at once")
                           : "could not be linked there again (" +
                                 std::string(std::strerror(c.relink_err)) + ")"));
    }
    for (int i = 0; i < c.met_count; ++i) add(met_words(c, c.met[i]));
    add(earlier_words(c));
    // Closes the message after every object met has been described, and is left out if nothing was
    // met, when the failure has some other cause.
    if (!c.placed && c.met_count > 0)
        add("nothing is written through what came, and the file did not take its name");
    return said;
}

std::string result_temp_words(const result_spot& spot, int fd, const char* temp) {
    if (temp[0] == '\0' || spot.dir < 0) return {};
    const file_id there = file_id_at(spot.dir, temp);
    // Nothing is said when the name is free or still holds the run's own file, known by comparing
    // it with the open descriptor rather than by name.
    if (!there.there() || same_object(there, file_id_of(fd))) return {};
    return an_object(there) + " came to stand at " +
           name_words(spot, temp, result_met::role::finished_file) +
           " before it took its name: it is kept there as it is";
}

std::string result_removal_words(int err, const std::string& left) {
    // ESTALE marks a changed object here, and the system's text for it speaks of a stale file
    // handle, which would mislead; other errors keep the system's text.
    if (err != ESTALE) return std::strerror(err);
    return left.empty() ? "something other than the file checked came to stand at its name, and "
                          "is kept as it is"
                        : left;
}

std::string result_left_words(const result_spot& spot, const char* left, const file_id& file) {
    if (left[0] == '\0') return {};
    file_id id = file_id_at(spot.dir, left);
    const char* at = left;
    // The object may have been put back or left at the result's own name, so that is looked at
    // second, and `at` follows along to name the place where it was found.
    if (!id.there()) {
        id = file_id_at(spot.dir, spot.last);
        at = spot.last;
    }
    // If the object found is the file that was meant to be moved, nothing foreign came and there
    // is nothing to tell.
    if (same_object(id, file)) return {};
    const std::string said = (id.there() ? an_object(id) : std::string("something")) +
                             " came to stand at its name or at \"" + full_name(spot, left) +
                             "\", where the run had moved what stood at the name, while the run "
                             "moved the file off it";
    if (!id.there()) return said + ", and another process has moved or removed it since";
    return said + ": it stands at \"" + full_name(spot, at) + "\" now, and is kept as it is";
}

// Shares write_fault with the function below, so both word a fault alike; the flag decides whether
// the walk is kept, and with it whether a failure to keep it can be the verdict.
std::string result_write_fault(const std::string& name) { return write_fault(name, true); }

std::string result_place_fault(const std::string& name) { return write_fault(name, false); }

}  // namespace quarnel
