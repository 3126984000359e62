// Programs run as an ordinary user, whom a folder of mode 000 (or another
// user's of mode 700) keeps out: the tests run as root in CI, and root
// reads every folder. A test run by root starts them through util-linux's
// setpriv as the user nobody; one run by anyone else, as that user.
#pragma once
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class OrdinaryUser {
 public:
  // False, with the reason, when no ordinary user can be had here.
  bool open(std::string* why) {
    uid_ = ::geteuid();
    gid_ = ::getegid();
    if (uid_ != 0) return true;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) {
      *why = "there is no user nobody to run as";
      return false;
    }
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
      if (::access(path, X_OK) == 0) setpriv_ = path;
    if (setpriv_.empty()) {
      *why = "there is no setpriv (util-linux) to run as the user nobody";
      return false;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    return true;
  }

  // The command line that runs `argv` as that user.
  std::vector<std::string> command(std::vector<std::string> argv) const {
    if (!setpriv_.empty())
      argv.insert(argv.begin(), {setpriv_, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                 "--clear-groups", "--"});
    return argv;
  }

  // Gives `path` and everything below it to that user.
  void own(const std::filesystem::path& path) const {
    std::error_code ec;
    if (::lchown(path.c_str(), uid_, gid_) != 0) return;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (::lchown(it->path().c_str(), uid_, gid_) != 0) return;
  }

  // Lets that user through `folder` (another user's) to what lies below it.
  static void let_through(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add,
                                 ec);
  }

  // Whether the tests run as root (a folder can then belong to another user).
  bool as_root() const { return !setpriv_.empty(); }
  uid_t uid() const { return uid_; }

 private:
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string setpriv_;
};
