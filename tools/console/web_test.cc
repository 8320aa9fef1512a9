// The web wall without a browser: where it may listen, its rules for a
// request, what a lagging browser is sent, and the real server fed raw and
// malformed requests on a loopback port, with a stand-in door on a socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console_dir.h"
#include "platform/console/console_protocol.h"
#include "tools/console/web_admission.h"
#include "tools/console/web_feed.h"
#include "tools/console/web_policy.h"
#include "tools/console/web_wall.h"

namespace console_tool {
namespace {

using platform::ConsoleMessage;
using platform::ConsoleMessageType;

TEST(WebAddressTest, LoopbackByDefaultAndRemoteNamed) {
  struct Case {
    const char* text;
    bool ok;
    bool loopback;
    const char* shown;
  } cases[] = {
      {"8080", true, true, "127.0.0.1:8080"},
      {"0", true, true, "127.0.0.1:0"},
      {"localhost:9", true, true, "127.0.0.1:9"},
      {"127.3.4.5:80", true, true, "127.3.4.5:80"},
      {"[::1]:80", true, true, "[::1]:80"},
      {"0.0.0.0:80", true, false, "0.0.0.0:80"},
      {"192.0.2.7:80", true, false, "192.0.2.7:80"},
      {"[::]:80", true, false, "[::]:80"},
      {"65536", false, false, ""},
      {"", false, false, ""},
      {"80x", false, false, ""},
      {"example.org:80", false, false, ""},
      {"::1:80", false, false, ""},
      {"[::1]80", false, false, ""},
  };
  for (const Case& c : cases) {
    WebAddress a;
    std::string why;
    ASSERT_EQ(ParseWebAddress(c.text, &a, &why), c.ok) << c.text;
    // A refused text has to leave a reason for the user. The address is not looked at in that
    // case.
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(a.loopback, c.loopback) << c.text;
    EXPECT_EQ(ShowWebAddress(a.address), c.shown);
  }
}

// The two tokens come from separate calls, and at 32 hex digits (128 bits) a chance match is too
// unlikely to upset the test.
TEST(WebTokenTest, RandomHexAndComparedWhole) {
  std::string a = NewWebToken(), b = NewWebToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SameToken(a, a));
  // The near misses are an empty string, one digit short, one digit long, a different token of
  // equal length, and a change in the first digit alone. The x is no hex digit, so that last one
  // differs from the real token whatever was drawn.
  for (std::string other : {std::string(), a.substr(0, 31), a + "0", b, "x" + a.substr(1)})
    EXPECT_FALSE(SameToken(other, a)) << other;
  EXPECT_FALSE(SameToken("", ""));  // no token never matches
}

TEST(WebPolicyTest, EveryRequestNeedsTheTokenAndKeysTheOriginAndTheSwitch) {
  const std::string t = "0123456789abcdef0123456789abcdef";
  const char* host = "127.0.0.1:8080";
  const char* origin = "http://127.0.0.1:8080";
  struct Case {
    const char* method;
    const char* path;
    const char* token;
    const char* origin;
    const char* fetchSite;
    // The key switch. It is on in the refused rows except the one that tests the switch itself, so
    // those refusals must come from the token, path, method or origin.
    bool keys;
    WebRoute route;
    unsigned status;
  } cases[] = {
      {"GET", "/", t.c_str(), nullptr, nullptr, false, WebRoute::kPage, 200},
      {"HEAD", "/wall.js", t.c_str(), nullptr, nullptr, false, WebRoute::kScript, 200},
      {"GET", "/wall.css", t.c_str(), nullptr, nullptr, false, WebRoute::kStyle, 200},
      {"GET", "/events", t.c_str(), nullptr, nullptr, false, WebRoute::kEvents, 200},
      {"GET", "/", nullptr, nullptr, nullptr, true, WebRoute::kRefused, 403},
      {"GET", "/", "", nullptr, nullptr, true, WebRoute::kRefused, 403},
      {"GET", "/", "0123456789abcdef0123456789abcdee", nullptr, nullptr, true, WebRoute::kRefused, 403},
      {"GET", "/../etc/passwd", nullptr, nullptr, nullptr, true, WebRoute::kRefused, 403},
      {"GET", "/../etc/passwd", t.c_str(), nullptr, nullptr, true, WebRoute::kRefused, 404},
      {"GET", "/wall.html", t.c_str(), nullptr, nullptr, true, WebRoute::kRefused, 404},
      {"POST", "/", t.c_str(), origin, nullptr, true, WebRoute::kRefused, 405},
      {"HEAD", "/events", t.c_str(), nullptr, nullptr, true, WebRoute::kRefused, 405},
      {"DELETE", "/events", t.c_str(), nullptr, nullptr, true, WebRoute::kRefused, 405},
      {"GET", "/keys", t.c_str(), origin, nullptr, true, WebRoute::kRefused, 405},
      {"POST", "/keys", t.c_str(), origin, "same-origin", true, WebRoute::kKeys, 204},
      {"POST", "/keys", t.c_str(), origin, nullptr, true, WebRoute::kKeys, 204},
      {"POST", "/keys", nullptr, origin, nullptr, true, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), origin, nullptr, false, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), nullptr, nullptr, true, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), "http://evil.example", nullptr, true, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), "null", nullptr, true, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), "https://127.0.0.1:8080", nullptr, true, WebRoute::kRefused, 403},
      {"POST", "/keys", t.c_str(), origin, "cross-site", true, WebRoute::kRefused, 403},
  };
  for (const Case& c : cases) {
    // The request holds bare pointers. They stay valid because t and the literals outlive the
    // loop, and a null pointer stands for a header or argument that was not sent.
    WebRequest r;
    r.method = c.method;
    r.path = c.path;
    r.token = c.token;
    r.origin = c.origin;
    r.host = host;
    r.fetchSite = c.fetchSite;
    WebDecision d = DecideWebRequest(r, t, c.keys);
    EXPECT_EQ(d.route, c.route) << c.method << " " << c.path;
    EXPECT_EQ(d.status, c.status) << c.method << " " << c.path;
  }
}

TEST(WebAdmissionTest, SlowRequestsExpireAndMakeRoomOldestFirstButTheVouchedStay) {
  Admission a({4, 3, 1000});
  EXPECT_TRUE(a.Admit(1, "A", 0).empty());
  EXPECT_TRUE(a.Admit(2, "A", 10).empty());
  a.Vouch(1);  // its request carried the token
  EXPECT_TRUE(a.Admit(3, "A", 20).empty());
  // A fourth from A: its oldest unvouched goes (2, not the vouched 1).
  EXPECT_EQ(a.Admit(4, "A", 30), std::vector<uint64_t>{2});
  // The wall full: the oldest unvouched of any address.
  EXPECT_TRUE(a.Admit(5, "B", 40).empty());
  EXPECT_EQ(a.Admit(6, "B", 50), std::vector<uint64_t>{3});
  EXPECT_EQ(a.Size(), 4u);
  // Deadlines count from the connection, whatever came since; the vouched
  // have none until answered, and then one from the answer.
  EXPECT_EQ(a.NextDeadline(), 1030u);
  EXPECT_EQ(a.Expired(1039), std::vector<uint64_t>{4});
  a.Answered(1, 1040);
  EXPECT_EQ(a.Expired(1050), (std::vector<uint64_t>{5, 6}));
  EXPECT_EQ(a.NextDeadline(), 2040u);
  EXPECT_TRUE(a.Expired(2039).empty());
  EXPECT_EQ(a.Expired(2040), std::vector<uint64_t>{1});
  EXPECT_EQ(a.NextDeadline(), UINT64_MAX);

  // All vouched for: a newcomer is the one to go.
  Admission full({2, 2, 1000});
  full.Admit(1, "A", 0);
  full.Vouch(1);
  full.Admit(2, "B", 0);
  full.Vouch(2);
  EXPECT_EQ(full.Admit(3, "C", 0), std::vector<uint64_t>{3});
  full.Closed(1);
  EXPECT_TRUE(full.Admit(4, "C", 0).empty());
}

TEST(WebAdmissionTest, AddressesCountPerHostAndIpv6PerSlash64) {
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return AddressKey(reinterpret_cast<sockaddr*>(&a));
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return AddressKey(reinterpret_cast<sockaddr*>(&a));
  };
  EXPECT_EQ(v4("127.0.0.1"), v4("127.0.0.1"));
  EXPECT_NE(v4("127.0.0.1"), v4("127.0.0.2"));
  EXPECT_EQ(v6("::ffff:127.0.0.2"), v4("127.0.0.2"));
  EXPECT_EQ(v6("2001:db8:1:2::1"), v6("2001:db8:1:2:ffff::9"));
  EXPECT_NE(v6("2001:db8:1:2::1"), v6("2001:db8:1:3::1"));
}

// Two opposite corners are set, row 1 column 1 and row 25 column 80, so a test can check both ends
// of the encoded rows. The caller's first character tells one version of the screen from another.
platform::TextScreen SampleScreen(uint8_t firstChar) {
  platform::TextScreen s;
  s.Set(1, 1, {firstChar, 0x1E});
  s.Set(25, 80, {'Z', 0x8F});
  s.SetCursor(3, 2);
  return s;
}

// Makes a single Fill call, with `piece` as the room the browser has. The default of 1 MiB lets
// everything pending come out at once, and a small value cuts an event in the middle. An empty
// result means there was nothing to send.
std::string Drain(BrowserFeed* feed, const WallNodes& nodes, size_t piece = 1 << 20) {
  std::string out(piece, '\0');
  size_t n = feed->Fill(nodes, out.data(), piece);
  out.resize(n);
  return out;
}

TEST(WebFeedTest, ScreenEventCarriesGlyphsAttributesCursorAndAnEscapedName) {
  platform::NodeConsoleInfo info;
  info.callerName = "Ed \"Q\" \\ \x81";  // 81h: u with diaeresis
  info.minutesLeft = 42;
  std::string e = ScreenEvent(7, info, SampleScreen(0xC9));
  // rfind with position 0 matches at the start alone, so this is a prefix test.
  ASSERT_EQ(e.rfind("event: screen\ndata: {", 0), 0u);
  EXPECT_EQ(e.substr(e.size() - 2), "\n\n");
  EXPECT_EQ(e.find('\n'), e.find("\ndata:"));  // the data is one line
  EXPECT_NE(e.find("\"node\":7,\"caller\":\"Ed \\\"Q\\\" \\\\ \u00fc\",\"left\":42"), std::string::npos) << e;
  EXPECT_NE(e.find("\"cursor\":[3,2]"), std::string::npos);
  // C9h is the double-line top left corner of code page 437, U+2554, and it comes first in the
  // first row. The spaces after it are cells that were not set.
  EXPECT_NE(e.find("\"rows\":[\"\u2554   "), std::string::npos);
  // Attributes are two hex digits for a cell. Row 1 is 1e followed by 07 for the untouched cells,
  // and the last row ends in 8f from column 80, directly before the brackets that close the JSON.
  EXPECT_NE(e.find("\"attrs\":[\"1e0707"), std::string::npos);
  EXPECT_NE(e.find("07078f\"]}"), std::string::npos);
}

// Covers the rule for slow browsers: an event that has begun is sent to its end even when it is
// out of date, since a cut event would spoil the stream, and screens that came and went in between
// are skipped.
TEST(WebFeedTest, LaggingBrowserFinishesItsEventThenGetsOnlyTheNewestAndTheEnds) {
  platform::NodeConsoleInfo info;
  WallNodes nodes;
  nodes[1] = {1, ScreenEvent(1, info, SampleScreen('a'))};
  BrowserFeed feed;
  // Twenty bytes hold the stream's start and the first bytes of node 1's event, so the feed must
  // remember the rest of that event across calls.
  std::string start = Drain(&feed, nodes, 20);  // the stream's start and a piece of node 1
  EXPECT_EQ(start.rfind(kStreamStart, 0), 0u);
  // Meanwhile node 1 draws three times and node 2 starts.
  for (char c : {'b', 'c', 'd'}) nodes[1] = {nodes[1].version + 10, ScreenEvent(1, info, SampleScreen(c))};
  // Node 1's version has gone from 1 to 31 by now, through 11 and 21, while node 2 appears for the
  // first time. The feed has to notice both the changed version and the new number.
  nodes[2] = {50, ScreenEvent(2, info, SampleScreen('x'))};
  std::string rest = Drain(&feed, nodes);
  std::string firstEvent = ScreenEvent(1, info, SampleScreen('a'));
  std::string expected = std::string(kStreamStart) + firstEvent;
  // The two pieces joined must show the old 'a' screen whole, although the map no longer holds
  // that event.
  ASSERT_EQ((start + rest).substr(0, expected.size()), expected);
  rest = (start + rest).substr(expected.size());
  // Node 2 comes ahead of node 1 because node 1 has just had its turn. Screens 'b' and 'c' do not
  // appear.
  EXPECT_EQ(rest, nodes[2].event + nodes[1].event);  // the newest of each, in turn
  EXPECT_FALSE(feed.HasNews(nodes));
  EXPECT_EQ(Drain(&feed, nodes), "");

  // Erasing the entry is how a door's end is told to a feed. The feed compares the map with what
  // it has sent and makes the gone event itself.
  nodes.erase(1);
  EXPECT_TRUE(feed.HasNews(nodes));
  EXPECT_EQ(Drain(&feed, nodes), GoneEvent(1));
  // A heartbeat is asked for and goes out once, even though no node has changed.
  feed.WantHeartbeat();
  EXPECT_EQ(Drain(&feed, nodes), kHeartbeatEvent);
  // The same node number again is a new door.
  nodes[1] = {60, ScreenEvent(1, info, SampleScreen('e'))};
  EXPECT_EQ(Drain(&feed, nodes), nodes[1].event);
}

// --- the real server ---

// A door's end of a node socket in the wall's console directory: it
// answers one client with the greeting, then what the test sends.
class StandInDoor {
 public:
  StandInDoor(const std::string& dir, int node) {
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = platform::ConsoleSocketPath(dir, node);
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
    node_ = node;
  }
  ~StandInDoor() {
    if (client_ >= 0) close(client_);
    close(listen_);
  }
  bool Accept() {
    pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    client_ = accept(listen_, nullptr, nullptr);
    platform::NodeConsoleInfo info;
    info.node = static_cast<uint8_t>(node_);
    info.callerName = "Stand In";
    Send(ConsoleMessageType::kVersion, platform::EncodeVersion(platform::kConsoleProtocolVersion));
    Send(ConsoleMessageType::kInfo, platform::EncodeInfo(info));
    return client_ >= 0;
  }
  void Send(ConsoleMessageType type, const std::string& payload) {
    std::string wire = platform::EncodeConsoleMessage(type, payload);
    ASSERT_EQ(send(client_, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  }
  // Messages from the wall so far.
  std::vector<ConsoleMessage> Received() {
    char buffer[4096];
    pollfd p = {client_, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      ssize_t n = read(client_, buffer, sizeof buffer);
      if (n <= 0) break;
      reader_.Append(std::string_view(buffer, static_cast<size_t>(n)));
    }
    std::vector<ConsoleMessage> out;
    ConsoleMessage m;
    while (reader_.Next(&m)) out.push_back(m);
    return out;
  }
  void Hangup() {
    close(client_);
    client_ = -1;
  }
  // Turns the next client away as a door whose console places are taken does.
  bool Refuse() {
    pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    client_ = accept(listen_, nullptr, nullptr);
    Send(ConsoleMessageType::kVersion, platform::EncodeVersion(platform::kConsoleProtocolVersion));
    Send(ConsoleMessageType::kRefused, "too many console clients on this node");
    Hangup();
    return true;
  }
  // Connections nobody accepts, until the queue of new clients is full.
  void FillQueue() {
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    ASSERT_EQ(getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    for (;;) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ASSERT_EQ(errno, EAGAIN);
        close(fd);
        return;
      }
      queued_.push_back(fd);
    }
  }
  // Takes and drops what FillQueue left waiting.
  void EmptyQueue() {
    for (int fd : queued_) {
      close(fd);
      close(accept(listen_, nullptr, nullptr));
    }
    queued_.clear();
  }

 private:
  int listen_ = -1, client_ = -1, node_ = 0;
  std::vector<int> queued_;
  platform::ConsoleMessageReader reader_;
};

// A directory of the test's own, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "lanthorn-web-XXXXXX";
    // mkdtemp writes the chosen name into the pattern itself. A failure leaves the path empty,
    // which Begin checks and the destructor takes as nothing to remove.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~ScratchDir() {
    // The error_code overload is used so that a failed removal does not throw out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class WebWallTest : public ::testing::Test {
 protected:
  void Begin(bool keys) {
    ASSERT_FALSE(dir_.Path().empty());
    options_.consoleDir = dir_.Path() + "/console";
    options_.keys = keys;
    std::string why;
    ASSERT_TRUE(wall_.Start(options_, &why)) << why;
    token_ = wall_.Token();
  }
  // Turns the wall until `done` holds; a bounded number of turns.
  bool Turn(const std::function<bool()>& done, int turns = 2000) {
    for (int i = 0; i < turns; ++i) {
      if (done()) return true;
      wall_.Step(5);
    }
    return done();
  }
  // A client from `from` (any 127.x.y.z is this machine); `wait`: until
  // connected, the wall turning meanwhile.
  int Connect(const char* from = "127.0.0.1", bool wait = true) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(wall_.Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
    if (connected != 0 && wait) {
      pollfd p = {fd, POLLOUT, 0};
      EXPECT_TRUE(Turn([&] { return poll(&p, 1, 0) == 1; })) << "not connected";
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      EXPECT_EQ(error, 0) << std::strerror(error);
    }
    return fd;
  }
  // Reads what has come on `fd`; false once it is closed.
  static bool ReadSome(int fd, std::string* into) {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into->append(buffer, static_cast<size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // Sends raw bytes and gathers the answer until the server closes.
  std::string Exchange(const std::string& bytes) {
    int fd = Connect();
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string answer;
    bool open = true;
    Turn([&] { return !(open = ReadSome(fd, &answer)); });
    close(fd);
    return answer;
  }
  std::string Get(const std::string& target, const std::string& headers = "") {
    return Exchange("GET " + target + " HTTP/1.1\r\nHost: " + HostHeader() +
                    "\r\nConnection: close\r\n" + headers + "\r\n");
  }
  std::string PostKeys(const std::string& query, const std::string& body, const std::string& origin) {
    return Exchange("POST /keys?" + query + " HTTP/1.1\r\nHost: " + HostHeader() +
                    "\r\nConnection: close\r\n" + (origin.empty() ? "" : "Origin: " + origin + "\r\n") +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // Opens /events; its status once the answer's head has come.
  int OpenStream(int* status) {
    int fd = Connect();
    std::string request = "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n";
    EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    Turn([&] { return !ReadSome(fd, &answer) || answer.find("\r\n\r\n") != std::string::npos; });
    *status = Status(answer);
    return fd;
  }
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(wall_.Port()); }
  static int Status(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
  }

  // dir_ is declared before wall_ and so is destroyed after it: the wall has stopped by the time
  // its directory is removed.
  ScratchDir dir_;
  WebWallOptions options_;
  WebWall wall_;
  std::string token_;
};

TEST_F(WebWallTest, MalformedAndUnauthorisedRequestsAreRefusedAndTheServerGoesOn) {
  Begin(false);
  const std::string t = "token=" + token_;
  // Rows that should get past the token check carry the right token, so their status comes from
  // the path, the method or the HTTP parser. The 100000-byte header and path are larger than the
  // 64 KiB of memory a connection is given, which leads to 431 and 414.
  struct Case {
    std::string bytes;
    int status;  // 0: closed without an answer
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 403},
      {"GET /?token=wrong HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 403},
      {"GET /?token=" + token_.substr(0, 31) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 403},
      {"GET /etc/passwd?" + t + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
      {"GET /%2e%2e/%2e%2e/etc/passwd?" + t + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
      {"BREW /?" + t + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      {"GET /?" + t + " HTTP/9.9\r\nHost: x\r\nConnection: close\r\n\r\n", 505},
      {"GET\r\n\r\n", 0},
      {"GET /?" + t + " HTTP/1.1\r\nHost: x\r\nBroken header line\r\nConnection: close\r\n\r\n", 400},
      {"GET /?" + t + " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n", 431},
      {"GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"POST /keys?" + t + "&node=1 HTTP/1.1\r\nHost: x\r\nOrigin: http://x\r\nContent-Length: "
       "-5\r\nConnection: close\r\n\r\n", 400},
  };
  // A client that stops in the middle of its request, and one that speaks
  // TLS, hold up nobody.
  std::vector<int> stalled;
  // The explicit length of 11 is needed because the bytes contain zeros, which would otherwise end
  // the string early. Both connections stay open while the cases run.
  for (std::string bytes : {"GET /?" + t + " HTTP/1.1\r\nHo",
                            std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)}) {
    stalled.push_back(Connect());
    ASSERT_EQ(write(stalled.back(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  for (const Case& c : cases) {
    std::string answer = Exchange(c.bytes);
    EXPECT_EQ(Status(answer), c.status) << c.bytes.substr(0, 80) << "\n" << answer.substr(0, 200);
  }
  // Still serving, with every safety header, and the page's own assets only.
  std::string page = Get("/?" + t);
  ASSERT_EQ(Status(page), 200) << page;
  for (const WebHeader& h : kWebSafetyHeaders)
    EXPECT_NE(page.find(std::string(h.name) + ": " + h.value), std::string::npos) << h.name;
  // Shows that the token was put into the page, so that the script request the browser makes next
  // is let through.
  EXPECT_NE(page.find("src=\"/wall.js?token=" + token_ + "\""), std::string::npos);
  EXPECT_NE(page.find("data-keys=\"off\""), std::string::npos);
  EXPECT_EQ(Status(Get("/wall.js?" + t)), 200);
  EXPECT_NE(Get("/wall.css?" + t).find("Content-Type: text/css"), std::string::npos);
  // Keys are refused without --web-keys, the token and the origin right.
  EXPECT_EQ(Status(PostKeys(t + "&node=1", "b", "http://" + HostHeader())), 403);
  for (int fd : stalled) close(fd);
}

TEST_F(WebWallTest, BrowserSeesADoorsScreenAndItsEndAndKeysReachItWithTheOriginRight) {
  Begin(true);
  // The door is created after Start's own scan of the directory, so the wall can learn of it by
  // the directory watch and no earlier.
  StandInDoor door(options_.consoleDir, 3);
  // The wall finds the socket by the directory's change.
  ASSERT_TRUE(Turn([&] { return door.Accept(); }));
  platform::TextScreen screen = SampleScreen(0xC9);
  door.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(screen));
  // A greeted door does not count yet. A node is on the wall from its first decoded screen.
  ASSERT_TRUE(Turn([&] { return wall_.Nodes() == 1; }));
  std::vector<ConsoleMessage> hello = door.Received();
  ASSERT_EQ(hello.size(), 1u);
  platform::ConsoleHello h;
  ASSERT_TRUE(platform::DecodeHello(hello[0].payload, &h));
  // Attach mode follows from Begin(true), as a wall with keys off would greet the door as a
  // watcher.
  EXPECT_EQ(h.mode, platform::ConsoleMode::kAttach);

  int events = Connect();
  std::string request = "GET /events?token=" + token_ + " HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n";
  ASSERT_EQ(write(events, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string stream;
  // The text "]}" and the blank line after it close a screen event, so waiting for them means the
  // whole event is in. ReadSome must also still report an open connection, as the stream is used
  // again at the end.
  ASSERT_TRUE(Turn([&] { return ReadSome(events, &stream) && stream.find("]}\n\n") != std::string::npos; }));
  EXPECT_NE(stream.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(stream.find("event: screen\ndata: {\"node\":3,\"caller\":\"Stand In\""), std::string::npos);
  EXPECT_NE(stream.find("\u2554"), std::string::npos);

  const std::string t = "token=" + token_;
  // Six posts with one thing changed at a time: no origin, another origin, a node without a door,
  // an empty body, 257 bytes where 256 is the limit, and a good one.
  EXPECT_EQ(Status(PostKeys(t + "&node=3", "b", "")), 403);
  EXPECT_EQ(Status(PostKeys(t + "&node=3", "b", "http://localhost:1")), 403);
  EXPECT_EQ(Status(PostKeys(t + "&node=4", "b", "http://" + HostHeader())), 404);
  EXPECT_EQ(Status(PostKeys(t + "&node=3", "", "http://" + HostHeader())), 400);
  EXPECT_EQ(Status(PostKeys(t + "&node=3", std::string(257, 'x'), "http://" + HostHeader())), 413);
  EXPECT_EQ(Status(PostKeys(t + "&node=3", "b\x1b[A", "http://" + HostHeader())), 204);
  std::vector<ConsoleMessage> keys;
  // The 204 tells that the keys were queued, not that the door has them. They are written in a
  // later Step, so the wall is turned until they arrive.
  ASSERT_TRUE(Turn([&] {
    for (ConsoleMessage& m : door.Received()) keys.push_back(m);
    return !keys.empty();
  }));
  // One message in total also proves that none of the refused posts reached the door.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].type, ConsoleMessageType::kKeys);
  EXPECT_EQ(keys[0].payload, "b\x1b[A");

  door.Send(ConsoleMessageType::kEnd, platform::EncodeExitCode(2));
  door.Hangup();
  // The gone event comes over the same stream that carried the screen, so a door's end does not
  // end the browser's connection.
  ASSERT_TRUE(Turn([&] { return ReadSome(events, &stream) && stream.find(GoneEvent(3)) != std::string::npos; }));
  EXPECT_EQ(wall_.Nodes(), 0u);
  close(events);
}

// Root may watch another user's nodes by attaching; the wall allows the
// same directory.
TEST_F(WebWallTest, RootShowsAnotherUsersNodesAsAttachingWould) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's directory needs root";
  const std::string theirs = dir_.Path() + "/console";
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  Begin(false);
  StandInDoor door(theirs, 5);
  ASSERT_TRUE(Turn([&] { return door.Accept(); }));
  door.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(SampleScreen(0xC9)));
  EXPECT_TRUE(Turn([&] { return wall_.Nodes() == 1; }));
}

}  // namespace
}  // namespace console_tool

namespace console_tool {
namespace {

// A door stopped when the wall starts (its socket listening, nobody
// accepting) joins the wall once it goes on, however long that takes.
TEST_F(WebWallTest, ADoorThatDoesNotAnswerAtFirstJoinsWhenItDoes) {
  options_.greetingTimeoutMs = 50;
  ASSERT_EQ(mkdir((dir_.Path() + "/console").c_str(), 0700), 0);
  StandInDoor door(dir_.Path() + "/console", 5);
  Begin(false);
  EXPECT_FALSE(Turn([&] { return wall_.Nodes() == 1; }, 100));  // well past the 50 ms
  ASSERT_TRUE(door.Accept());
  door.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(SampleScreen('s')));
  EXPECT_TRUE(Turn([&] { return wall_.Nodes() == 1; }));

  // Node 6's door hangs; another takes its socket's name: the wall goes to it.
  const std::string six = platform::ConsoleSocketPath(dir_.Path() + "/console", 6);
  StandInDoor hung(dir_.Path() + "/console", 6);
  EXPECT_FALSE(Turn([&] { return wall_.Nodes() == 2; }, 40));
  ASSERT_EQ(unlink(six.c_str()), 0);
  StandInDoor next(dir_.Path() + "/console", 6);
  ASSERT_TRUE(Turn([&] { return next.Accept(); }));
  next.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(SampleScreen('n')));
  EXPECT_TRUE(Turn([&] { return wall_.Nodes() == 2; }));
}

// A door that turns the wall away (its console places taken by others) or
// whose queue of new clients stays full for seconds joins once it has room.
TEST_F(WebWallTest, ADoorWithNoRoomForTheWallJoinsOnceItHasRoom) {
  const std::string console = dir_.Path() + "/console";
  ASSERT_EQ(mkdir(console.c_str(), 0700), 0);
  StandInDoor full(console, 5);
  Begin(false);
  ASSERT_TRUE(Turn([&] { return full.Refuse(); }));
  ASSERT_TRUE(Turn([&] { return full.Accept(); }));
  full.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(SampleScreen('f')));
  EXPECT_TRUE(Turn([&] { return wall_.Nodes() == 1; }));

  StandInDoor queued(console, 6);
  queued.FillQueue();
  const auto start = std::chrono::steady_clock::now();
  Turn([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(3500); },
       1000000);
  queued.EmptyQueue();
  ASSERT_TRUE(Turn([&] { return queued.Accept(); }));
  queued.Send(ConsoleMessageType::kScreen, platform::EncodeScreen(SampleScreen('q')));
  EXPECT_TRUE(Turn([&] { return wall_.Nodes() == 2; }));
}

// Clients that send their headers a byte at a time, connecting again when
// let go: on the token holder's own loopback address and from another.
TEST_F(WebWallTest, SlowHeaderClientsNeitherStallTheTokenHolderNorStayPastTheDeadline) {
  options_.admission.requestDeadlineMs = 300;
  Begin(false);
  struct Slow {
    const char* from;
    int fd;
    size_t sent;
  };
  const std::string trickle = "GET /?token=wrong HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(4000, 'a');
  std::vector<Slow> slow;
  for (int i = 0; i < 100; ++i) {
    const char* from = i < 70 ? "127.0.0.1" : "127.0.0.2";
    slow.push_back({from, Connect(from, false), 0});
  }
  bool reconnect = true;
  // One byte more on each, a few turns of the wall; how many are still open.
  auto round = [&] {
    size_t open = 0;
    for (Slow& c : slow) {
      if (c.fd < 0) continue;
      char byte;
      ssize_t n = recv(c.fd, &byte, 1, MSG_DONTWAIT);
      bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      if (!closed) {
        n = send(c.fd, trickle.data() + c.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        if (n == 1) c.sent = (c.sent + 1) % trickle.size();
      }
      if (!closed) {
        ++open;
        continue;
      }
      close(c.fd);
      c.fd = reconnect ? Connect(c.from, false) : -1;
      c.sent = 0;
    }
    for (int i = 0; i < 10; ++i) wall_.Step(5);
    return open;
  };
  for (int i = 0; i < 10; ++i) round();

  // The token holder is answered at once, and its stream stays.
  std::string page = Get("/?token=" + token_);
  EXPECT_EQ(Status(page), 200) << page.substr(0, 200);
  int status = 0;
  int stream = OpenStream(&status);
  EXPECT_EQ(status, 200);
  for (int i = 0; i < 20; ++i) round();
  std::string more;
  EXPECT_TRUE(ReadSome(stream, &more));
  EXPECT_EQ(Status(Get("/wall.js?token=" + token_)), 200);

  // However they keep sending, each is let go soon after it connected.
  reconnect = false;
  size_t open = slow.size();
  for (int i = 0; i < 200 && open > 0; ++i) open = round();
  EXPECT_EQ(open, 0u);
  close(stream);
}

// A browser that leaves while its stream waits for news gives its place
// back at once, whether it closes or resets the connection.
TEST_F(WebWallTest, AStreamWhoseBrowserWentFreesItsPlaceAtOnce) {
  Begin(false);
  std::vector<int> streams;
  int status = 0;
  for (int i = 0; i < 16; ++i) {
    streams.push_back(OpenStream(&status));
    ASSERT_EQ(status, 200);
  }
  ASSERT_EQ(wall_.Browsers(), 16u);
  int refused = OpenStream(&status);
  EXPECT_EQ(status, 503);
  close(refused);
  for (bool reset : {true, false}) {
    if (reset) {
      linger abort = {1, 0};
      setsockopt(streams.back(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(streams.back());
    streams.pop_back();
    ASSERT_TRUE(Turn([&] { return wall_.Browsers() == 15; })) << (reset ? "reset" : "closed");
    streams.push_back(OpenStream(&status));
    EXPECT_EQ(status, 200);
  }
  for (int fd : streams) close(fd);
}

}  // namespace
}  // namespace console_tool
