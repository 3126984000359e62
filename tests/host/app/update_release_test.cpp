// What the updater takes from the release service, checked before use: the
// version numbers, the addresses it may fetch and the release answer itself,
// hostile ones included.
#include "host/app/update_release.h"

#include <gtest/gtest.h>

#include <string>

namespace update_release_test {

namespace {

// Download prefix passed to every parse: the package address must start with it.
const char kPrefix[] = "https://github.com/fablewick/fablewick-recomp/releases/download/";
// Sixty-four hex digits after "sha256:", the second half upper case, so the parse must accept
// either case.
const char kDigest[] = "sha256:00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// Builds one asset object; url and digest are spliced in unescaped, so callers can pass raw JSON
// escapes or broken values.
std::string asset(const std::string& url, const std::string& digest = kDigest) {
  return R"({"name": "x", "uploader": {"login": "a"}, "digest": ")" + digest + R"(", "browser_download_url": ")" +
         url + "\"}";
}

// Wraps the assets in a release object. Around them sit fields the parser must skip without
// refusing: a nested-escaped string with a surrogate pair, a boolean, an integer, a negative
// exponent number and null.
std::string answer(const std::string& tag, const std::string& assets) {
  return R"({"url": "https://api.github.com/x", "tag_name": ")" + tag + R"(", "assets": [)" + assets +
         R"(], "body": "notes \"quoted\" \u00e9\ud83d\ude00", "draft": false, "id": 12, "n": -1.5e3, "z": null})";
}

// Every parse in these tests checks addresses against kPrefix.
const char* parse(const std::string& text, UpdateRelease* r) {
  return update_parse_release(text.data(), text.size(), kPrefix, r);
}

TEST(UpdateVersion, ParsesOnlyPlainVersionsAndComparesAsTuples) {
  struct Case {
    const char* text;
    bool ok;
    UpdateVersion want;
  } cases[] = {
      {"0.1.0", true, {0, 1, 0}},
      {"v0.2.0", true, {0, 2, 0}},
      {"V1.2", true, {1, 2, 0}},
      {"0010.02.003", true, {10, 2, 3}},
      {"2148.0.0", true, {2148, 0, 0}},
      {"999999999999999999.1", true, {999999999999999999ull, 1, 0}},
      {"1", false, {}},
      {"1.", false, {}},
      {".1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.3-beta", false, {}},
      {"1.2 ", false, {}},
      {"v1.0;touch x", false, {}},
      {"1.-2", false, {}},
      {"9999999999999999999.0", false, {}},  // 19 digits: more than a number holds here
      {"", false, {}},
  };
  for (const Case& c : cases) {
    // Zeroed first, so a refused parse leaves known values to compare against.
    UpdateVersion v{};
    EXPECT_EQ(update_version_parse(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.major, c.want.major) << c.text;
      EXPECT_EQ(v.minor, c.want.minor) << c.text;
      EXPECT_EQ(v.patch, c.want.patch) << c.text;
    }
  }
  // update_version_compare returns -1, 0 or 1 by major, then minor, then patch.
  const UpdateVersion a{0, 1, 0}, b{0, 2, 0}, big{2148, 0, 0}, minor_big{0, 999999999999ull, 0};
  EXPECT_EQ(update_version_compare(&a, &b), -1);
  EXPECT_EQ(update_version_compare(&b, &a), 1);
  EXPECT_EQ(update_version_compare(&a, &a), 0);
  EXPECT_EQ(update_version_compare(&minor_big, &big), -1) << "a large minor never spills into the major";
}

TEST(UpdateUrl, OnlyHttpsAndLoopbackHttpWithPlainPaths) {
  struct Case {
    const char* url;
    UpdateUrlKind want;
  } cases[] = {
      {"https://api.github.com/repos/a/b/releases/latest", kUpdateUrlHttps},
      {"https://example.org:8443/x-1.2_3~4+5%20", kUpdateUrlHttps},
      {"http://127.0.0.1:8080/latest", kUpdateUrlLoopbackHttp},
      {"http://127.1.2.3/x", kUpdateUrlLoopbackHttp},
      {"http://[::1]:9/x", kUpdateUrlLoopbackHttp},
      {"http://example.org/latest", kUpdateUrlRefused},
      {"http://localhost/latest", kUpdateUrlRefused},
      {"http://127.0.0.1.evil.org/x", kUpdateUrlRefused},
      {"http://128.0.0.1/x", kUpdateUrlRefused},
      {"http://127.0.0.256/x", kUpdateUrlRefused},
      {"https://[::1]/x", kUpdateUrlRefused},
      {"ftp://example.org/x", kUpdateUrlRefused},
      {"file:///etc/passwd", kUpdateUrlRefused},
      {"https://user@example.org/x", kUpdateUrlRefused},
      {"https://example.org", kUpdateUrlRefused},
      {"https://example.org/a b", kUpdateUrlRefused},
      {"https://example.org/a\"b", kUpdateUrlRefused},
      {"https://example.org/a?b=c", kUpdateUrlRefused},
      {"https://example.org/a\\b", kUpdateUrlRefused},
      {"https://example.org/a;b", kUpdateUrlRefused},
      {"https://example.org/a$(id)", kUpdateUrlRefused},
      {"https://example.org:123456/x", kUpdateUrlRefused},
      {"-K/etc/x", kUpdateUrlRefused},
      {"", kUpdateUrlRefused},
  };
  // Every case has a plain path, so only its scheme, host, port or characters decide the kind.
  for (const Case& c : cases) EXPECT_EQ(update_url_kind(c.url), c.want) << c.url;
  // 14 + 1020 = 1034 characters of otherwise acceptable address; only its length can refuse it.
  EXPECT_EQ(update_url_kind(("https://e.org/" + std::string(1020, 'a')).c_str()), kUpdateUrlRefused);
}

TEST(UpdateRelease, TakesTheTagTheFirstLinuxPackageAndItsDigest) {
  const std::string linux_url = std::string(kPrefix) + "v0.2.0/fablewick-0.2.0-linux-x64.zip";
  // The Windows asset's bad digest "sha256:00" is not refused, and neither is the second Linux
  // asset's digest "x". Only the first Linux asset is taken and checked.
  const std::string text = answer(
      "v0.2.0", asset(std::string(kPrefix) + "v0.2.0/fablewick-0.2.0-windows-x64.zip", "sha256:00") + ", " +
                    asset(linux_url) + ", " + asset(std::string(kPrefix) + "v0.2.0/second-linux-x64.zip", "x"));
  UpdateRelease r{};
  ASSERT_EQ(parse(text, &r), nullptr);
  EXPECT_STREQ(r.tag, "v0.2.0");
  // The version comes from the tag: "v0.2.0" gives minor 2.
  EXPECT_EQ(r.version.minor, 2u);
  EXPECT_EQ(r.package_url, linux_url);
  // The hex digest decodes byte by byte: first 0x00, then 0x11, last 0xFF.
  EXPECT_EQ(r.package_sha256[0], 0x00);
  EXPECT_EQ(r.package_sha256[1], 0x11);
  EXPECT_EQ(r.package_sha256[31], 0xFF);

  // Escapes in the address decode before it is checked.
  const std::string escaped = answer(
      "1.0", asset("https:\\/\\/github.com\\/fablewick\\/fablewick-recomp\\/releases\\/download\\/v1.0\\/f-linux-x64.zip"));
  ASSERT_EQ(parse(escaped, &r), nullptr);
  EXPECT_STREQ(r.package_url, (std::string(kPrefix) + "v1.0/f-linux-x64.zip").c_str());
}

// The package's "size" (GitHub's answer gives it beside the digest): a whole
// count of bytes, else the answer is refused; a value that is no number,
// or none, leaves the size unknown. Another asset's size is not the
// package's.
TEST(UpdateRelease, TakesThePackagesSizeWhenItIsAWholeNumberOfBytes) {
  const std::string url = std::string(kPrefix) + "v0.2.0/fablewick-0.2.0-linux-x64.zip";
  // Inserts the size before the package asset's closing brace. A first asset of size 7 whose
  // address is not a Linux package comes before it, so reading its size would be caught.
  const auto with_size = [&](const std::string& size) {
    std::string a = asset(url);
    a.insert(a.size() - 1, ", \"size\": " + size);
    return answer("v0.2.0", R"({"browser_download_url": "https://x.org/a.zip", "size": 7}, )" + a);
  };
  struct Case {
    std::string text;
    const char* refused;  // null: accepted
    bool known;
    uint64_t size;
  } cases[] = {
      {with_size("4475354"), nullptr, true, 4475354},
      {with_size("0"), nullptr, true, 0},
      {with_size("007"), nullptr, true, 7},
      {with_size("999999999999999999"), nullptr, true, 999999999999999999ull},
      {answer("v0.2.0", asset(url)), nullptr, false, 0},
      {with_size("null"), nullptr, false, 0},
      {with_size("\"4475354\""), nullptr, false, 0},
      {with_size("-1"), "not a number of bytes", false, 0},
      {with_size("1.5"), "not a number of bytes", false, 0},
      {with_size("1e6"), "not a number of bytes", false, 0},
      {with_size("1000000000000000000"), "not a number of bytes", false, 0},
      {with_size("1, \"size\": 1"), "two sizes", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UpdateRelease r{};
    // Preset to the opposite of the expected result, so a parse that leaves the field alone fails
    // the check.
    r.package_size_known = !c.known;
    const char* why = parse(c.text, &r);
    if (c.refused) {
      ASSERT_NE(why, nullptr);
      // The refusal is matched by a phrase inside its text, not the whole message.
      EXPECT_NE(std::string(why).find(c.refused), std::string::npos) << why;
      continue;
    }
    ASSERT_EQ(why, nullptr) << why;
    EXPECT_EQ(r.package_size_known, c.known);
    if (c.known) {
      EXPECT_EQ(r.package_size, c.size);
    }
  }
}

// A size of 999999999999999999 is accepted while 1000000000000000000 is refused, so the bound lies
// between.
TEST(UpdateRelease, RefusesWhatItCannotTrust) {
  const std::string good = std::string(kPrefix) + "v0.2.0/fablewick-0.2.0-linux-x64.zip";
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "not the JSON"},
      {"not json", "not the JSON"},
      {"[1, 2]", "not the JSON"},
      {answer("v0.2.0", asset(good)) + " trailing", "text after the release"},
      {answer("v0.2.0", asset(good)).substr(0, 60), "ends"},
      {R"({"assets": []})", "names no version"},
      {R"({"tag_name": 12, "assets": []})", "names no version"},
      {answer("one", asset(good)), "not a version number"},
      {answer("v0.2.0; rm -rf ~", asset(good)), "not a version number"},
      {answer("v0.2.0/../../x", asset(good)), "not a version number"},
      {R"({"tag_name": "v1.0", "tag_name": "v9.0", "assets": []})", "two versions"},
      {answer("v0.2.0", asset(std::string(kPrefix) + "v0.2.0/f-windows-x64.zip")), "no Linux package"},
      {answer("v0.2.0", asset("https://evil.example/fablewick-recomp/releases/download/v0.2.0/f-linux-x64.zip")),
       "project's own"},
      {answer("v0.2.0", asset(std::string(kPrefix) + "../../other/repo/f-linux-x64.zip")), "project's own"},
      {answer("v0.2.0", asset(std::string(kPrefix) + "v0.2.0//f-linux-x64.zip")), "project's own"},
      {answer("v0.2.0", asset(std::string(kPrefix) + "v0.2.0/%2e%2e/f-linux-x64.zip")), "project's own"},
      {answer("v0.2.0", asset("http://github.com/fablewick/fablewick-recomp/releases/download/v0.2.0/f-linux-x64.zip")),
       "project's own"},
      {answer("v0.2.0", asset(std::string(kPrefix) + "v0.2.0/a b-linux-x64.zip")), "project's own"},
      {answer("v0.2.0", asset(good, "")), "no SHA-256"},
      {answer("v0.2.0", asset(good, "sha1:0011")), "no SHA-256"},
      {answer("v0.2.0", asset(good, std::string("sha256:") + std::string(64, 'g'))), "no SHA-256"},
      {answer("v0.2.0", R"({"browser_download_url": "a", "browser_download_url": "b"})"), "two addresses"},
      {R"({"tag_name": "v1.\u0000", "assets": []})", "NUL"},
      {"{\"tag_name\": \"v1.0\x01\"}", "control character"},
      {R"({"tag_name": "v1.0", "x": "\ud800"})", "escape"},
      {R"({"tag_name": "v1.0", "x": "\q"})", "escape"},
      {std::string(100, '[') + std::string(100, ']'), "not the JSON"},
      {R"({"a":)" + std::string(100, '[') + std::string(100, ']') + "}", "nests too deeply"},
  };
  for (const Case& c : cases) {
    UpdateRelease r{};
    // Every case must be refused, with a reason containing the expected phrase; nullptr would mean
    // the release was accepted.
    const char* why = parse(c.text, &r);
    ASSERT_NE(why, nullptr) << c.text;
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.text << "\n -> " << why;
  }
  // A prefix that is no address of ours is refused whatever the answer says.
  UpdateRelease r{};
  const std::string text = answer("v0.2.0", asset(good));
  // A prefix that is too short or uses plain http is refused even though the answer itself would
  // pass with kPrefix.
  EXPECT_NE(update_parse_release(text.data(), text.size(), "https://github.com/fablewick", &r), nullptr);
  EXPECT_NE(update_parse_release(text.data(), text.size(), "http://github.com/", &r), nullptr);
}

}  // namespace

}  // namespace update_release_test
