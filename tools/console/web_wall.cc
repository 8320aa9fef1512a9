/*
 * Serves live console screens over HTTP. One connection to each running door is read here, its
 * latest screen is kept as a ready event, and browsers get those events as a stream, while key
 * POSTs travel the other way to the door. It all runs on one thread: Step polls the doors, the
 * directory watch, the HTTP server and the parked streams, updates the shared state, then runs
 * libmicrohttpd, whose callbacks use that same state without locks. Start has to succeed before
 * Step does anything, and Stop ends the streams before the server. RunWebWall wraps this in a
 * process with signals, an access address and a loop.
 */
#include "tools/console/web_wall.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/process/clock.h"
#include "platform/console/console_dir.h"
#include "platform/console/console_protocol.h"
#include "platform/dos/shown_text.h"
#include "platform/process/exit.h"
#include "platform/process/journal.h"
#include "platform/screen/text_screen.h"
#include "tools/console/console_link.h"
#include "tools/console/web_assets.h"
#include "tools/console/wall_url.h"
#include "tools/console/web_feed.h"
#include "tools/console/web_listen.h"
#include "tools/console/web_policy.h"

namespace console_tool {
namespace {

using platform::ConsoleMessage;
using platform::ConsoleMessageType;
using platform::Priority;

// The server's own cap is above the wall's (AdmissionLimits): connections
// told to go are counted by it until it has closed them.
constexpr unsigned kServerConnectionsPerAdmitted = 2;
constexpr unsigned kIdleTimeoutSeconds = 60;  // a browser that takes nothing is let go
constexpr size_t kConnectionMemory = 64 * 1024;
// With this many streams open, a further request for events gets a 503 until FreeBrowser takes one
// out of the set.
constexpr size_t kMaxBrowsers = 16;
constexpr size_t kEventChunk = 16 * 1024;
// Counted from the last Step that had no browsers or sent a heartbeat, so a stream opened on an
// idle wall waits about this long for its first one.
constexpr uint64_t kHeartbeatMs = 15000;
// A socket that refuses: its door may be between bind and listen. Tried
// again a while, then left until the directory changes.
// A door that cannot take the wall yet is tried again while its socket is
// there: after 100 ms, then twice as long each time, up to a second.
constexpr uint64_t kRetryMs = 100;
constexpr uint64_t kMaxRetryMs = 1000;
// Keys waiting for a door that does not read them.
constexpr size_t kMaxKeysWaiting = 4096;

// Monotonic, so setting the system's clock neither hurries nor stalls the retries, greetings,
// heartbeats and admission deadlines that compare against it.
uint64_t NowMs() { return platform::SystemClock().MonotonicMs(); }

// One running door's stream, read once for every browser.
struct Feed {
  int node = 0;
  ConsoleLink link;
  // Set once Greet succeeds. Until then the feed takes no keys, and a new socket event for its
  // node throws it away.
  bool greeted = false;
  // A door that does not answer (stopped, or busy) is waited for on the
  // same connection, and named once this is past.
  uint64_t greetingDeadline = 0;
  // Keeps the warning about a silent door to one per connection. The feed itself stays and can
  // still be greeted later.
  bool named = false;
  platform::TextScreen screen;
  std::string keysOut;  // K messages not yet taken by the door
};

// One open event stream. The MHD response owns it and frees it through FreeBrowser, so the
// pointers in Impl::browsers must not be deleted elsewhere once the response exists.
struct Browser {
  WebWall::Impl* wall = nullptr;
  MHD_Connection* connection = nullptr;
  int fd = -1;
  BrowserFeed feed;
  // True while MHD has the connection parked. ReadEvents sets it, and it is cleared before each
  // resume, so a connection is not resumed twice.
  bool suspended = false;
  bool gone = false;  // its socket hung up while suspended
};

// One HTTP connection, from the server's start to its close.
struct Peer {
  // Taken from a counter and not reused, unlike the descriptor, so the admission can name a
  // connection that has closed meanwhile without hitting a newer one.
  uint64_t id = 0;
  int fd = -1;
};

// A POST's body, gathered over the handler's calls.
struct KeyPost {
  std::string body;
  bool tooLong = false;
};

// What is remembered about a node whose door could not be joined. It outlives the failed Feed,
// which is how the wait grows and the refusal is printed once. It goes when the door greets, when
// its socket disappears, or when the directory reports a new socket.
struct Retry {
  int attempts = 0;
  uint64_t due = 0;
  bool parked = false;  // another user's server: left until a new socket
  bool said = false;    // its refusal is on standard error already
};

}  // namespace

// Holds all the wall's state. Step and the MHD callbacks reach it from the same thread, the
// callbacks running only while MHD_run or MHD_stop_daemon is on the stack.
struct WebWall::Impl {
  WebWallOptions options;
  platform::ConsoleDir dir;  // the doors' sockets are reached through it
  std::string token;
  std::string shownAddress;
  int port = 0;
  MHD_Daemon* daemon = nullptr;
  int inotifyFd = -1;
  std::map<int, std::unique_ptr<Feed>> feeds;
  // The latest screen event of each node, already rendered, with its version. A greeted door has
  // no entry until its first screen decodes, so this can be smaller than feeds.
  WallNodes nodes;
  std::set<Browser*> browsers;
  // Finds the Peer for an id. The same pointer sits in MHD's socket context, and OnConnection
  // deletes it when the connection closes.
  std::map<uint64_t, Peer*> peers;
  std::unique_ptr<Admission> admission;
  uint64_t nextPeer = 1;
  std::map<int, Retry> retries;
  // One counter for all nodes, never reset, so a node that leaves and comes back cannot repeat a
  // version it had before.
  uint64_t versions = 0;
  uint64_t nextHeartbeat = 0;
  bool closing = false;

  ~Impl() { Shut(); }

  // Can be called twice, as Stop and then the destructor do: each resource is reset once released.
  // The directory stays open, since RunWebWall still needs its path afterwards to remove the kept
  // address.
  void Shut() {
    if (daemon != nullptr) {
      // Makes ReadEvents report the end of the stream, so the resumed browsers get a proper end
      // during the MHD_run below instead of being parked again.
      closing = true;
      ResumeBrowsers();
      MHD_run(daemon);
      // MHD_stop_daemon needs every connection resumed.
      ResumeBrowsers();
      MHD_stop_daemon(daemon);
      daemon = nullptr;
    }
    if (inotifyFd >= 0) close(inotifyFd);
    inotifyFd = -1;
    feeds.clear();
    nodes.clear();
  }

  // Wakes the parked streams that have something to send, or all of them when closing. MHD calls
  // ReadEvents again for each on its next run, so this has to come before MHD_run.
  void ResumeBrowsers() {
    for (Browser* b : browsers) {
      if (b->suspended && (closing || b->feed.HasNews(nodes))) {
        b->suspended = false;
        MHD_resume_connection(b->connection);
      }
    }
  }

  // --- doors ---

  void Rescan() {
    // Joins doors that have a socket but no feed. It never removes a feed: that happens in Serve
    // when the connection ends, or in ReadDirectoryEvents. If the directory cannot be read,
    // everything stays as it was.
    std::vector<int> found;
    std::string unread;
    if (!dir.Nodes(&found, &unread)) return;
    uint64_t now = NowMs();
    for (auto r = retries.begin(); r != retries.end();)  // their sockets gone
      r = std::find(found.begin(), found.end(), r->first) == found.end() ? retries.erase(r)
                                                                        : std::next(r);
    for (int node : found) {
      if (feeds.count(node) != 0) continue;
      auto retry = retries.find(node);
      if (retry != retries.end() && (retry->second.parked || retry->second.due > now)) continue;
      auto feed = std::make_unique<Feed>();
      feed->node = node;
      std::string why;
      // Without keys allowed the wall connects as a watcher only, so the limit holds at the door
      // as well as in the request policy.
      platform::ConsoleMode mode = options.keys ? platform::ConsoleMode::kAttach
                                                : platform::ConsoleMode::kWatch;
      if (!feed->link.Start(dir, node, mode, &why)) {
        int error = feed->link.ConnectError();
        // Refused means nothing is listening yet; EAGAIN on a Unix socket means its queue of
        // pending connections is full. Both can pass, so they are retried on a timer.
        if (error == ECONNREFUSED || error == EAGAIN) {
          Later(node, now);
        } else if (error == EPERM) {
          // Another user's server: said once, and left until a new socket.
          retries[node].parked = true;
          std::fprintf(stderr, "%s\n",
                       platform::StandardErrorLine(
                           Priority::kWarning, "lanthorn-console: " + platform::ShownLinuxText(why))
                           .c_str());
        }
        continue;
      }
      feed->greetingDeadline = now + static_cast<uint64_t>(options.greetingTimeoutMs);
      // The node's entry in retries is left in place. If the door accepts the connection but then
      // refuses the greeting, Serve finds the old count there and the wait keeps growing.
      feeds[node] = std::move(feed);
    }
  }

  void Later(int node, uint64_t now) {
    Retry& r = retries[node];
    // The attempts so far set the delay: 0, 1, 2 and 3 give 100, 200, 400 and 800 ms, and from 4
    // on the shift gives 1600, cut to 1000. Capping the shift keeps a long row of failures from
    // overflowing.
    r.due = now + std::min(kRetryMs << std::min(r.attempts, 4), kMaxRetryMs);
    ++r.attempts;
  }

  // Due to be tried again: not parked, and no connection to it meanwhile.
  bool Waiting(int node, const Retry& r) const { return !r.parked && feeds.count(node) == 0; }

  // Drains the watch without blocking, then scans once for all the events together.
  void ReadDirectoryEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = read(inotifyFd, buffer, sizeof buffer);
      if (n <= 0) break;
      // One read returns several whole events of differing length. Each step is the header plus
      // the name's padded length, which keeps the next header aligned in the buffer.
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        if (e->len > 0) {  // a new socket: a door not yet answering may be another now
          int node = platform::ConsoleSocketNode(e->name);
          // Forgetting the node's retry, parked or not, lets the Rescan below try the new socket
          // at once instead of waiting out the old delay.
          retries.erase(node);
          auto feed = feeds.find(node);
          if (feed != feeds.end() && !feed->second->greeted) feeds.erase(feed);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    Rescan();
  }

  // Destroys the Feed, so a caller holding a reference to it must not touch it afterwards. An
  // empty reason drops the node silently.
  void Drop(int node, const std::string& why) {
    if (!why.empty())
      std::fprintf(stderr, "%s\n",
                   platform::StandardErrorLine(Priority::kWarning,
                                               "lanthorn-console: " + platform::ShownLinuxText(why))
                       .c_str());
    feeds.erase(node);
    // Takes the node's screen out of what browsers are fed; the next ResumeBrowsers can then find
    // this as news.
    nodes.erase(node);
  }

  // What arrived from a door; false when the feed is to go.
  bool Serve(Feed& f, short revents) {
    if ((revents & POLLOUT) && !f.keysOut.empty()) {
      // The socket may take only part of the queue. What was sent is cut from the front and the
      // rest waits for the next POLLOUT; on failure nothing is removed, and a lost connection
      // shows up through the receive below.
      ssize_t n = send(f.link.Fd(), f.keysOut.data(), f.keysOut.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) f.keysOut.erase(0, static_cast<size_t>(n));
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return true;
    // The end of the stream is only noted here. Messages that arrived before it are still handled,
    // and the feed is dropped after the loop.
    bool open = f.link.Receive();
    std::string why;
    if (!f.greeted) {
      ConsoleLink::Greeting g = f.link.Greet(&why);
      if (g == ConsoleLink::Greeting::kFailed) {
        // Refused (its places taken, say): said once, tried again while its
        // socket is there.
        const int node = f.node;
        Retry& r = retries[node];
        Drop(node, r.said ? "" : why);
        r.said = true;
        Later(node, NowMs());
        return false;
      }
      if (g == ConsoleLink::Greeting::kPending) return true;
      f.greeted = true;
      retries.erase(f.node);
    }
    ConsoleMessage message;
    while (f.link.Next(&message)) {
      if (message.type == ConsoleMessageType::kScreen) {
        // A payload that does not decode is passed over, and browsers keep the node's previous
        // event.
        if (platform::DecodeScreen(message.payload, &f.screen))
          nodes[f.node] = {++versions, ScreenEvent(f.node, f.link.Info(), f.screen)};
      } else if (message.type == ConsoleMessageType::kEnd) {
        Drop(f.node, "");
        return false;
      }
    }
    if (f.link.Broken() || !open) {
      Drop(f.node, "");
      return false;
    }
    return true;
  }

  bool QueueKeys(int node, const std::string& keys) {
    auto it = feeds.find(node);
    if (it == feeds.end() || !it->second->greeted) return false;
    std::string wire = platform::EncodeConsoleMessage(ConsoleMessageType::kKeys, keys);
    // Refuses the whole message rather than cutting it, so the door never gets a partial one. With
    // 4000 bytes waiting, an encoded message of 100 would make 4100, over 4096, and is turned
    // down.
    if (it->second->keysOut.size() + wire.size() > kMaxKeysWaiting) return false;
    // Only queued here. The next Step sees the queue is not empty, asks poll for POLLOUT, and
    // Serve sends it.
    it->second->keysOut += wire;
    return true;
  }

  // --- HTTP ---

  static MHD_Result Reply(MHD_Connection* c, unsigned status, std::string_view body,
                          const char* type) {
    // The body is copied because it may be a temporary, such as the string Page returns, while MHD
    // sends it after this call is over.
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (r == nullptr) return MHD_NO;
    AddHeaders(r, type);
    MHD_Result ok = MHD_queue_response(c, status, r);
    // Gives up only this function's reference; a queued response lives on until MHD has sent it.
    MHD_destroy_response(r);
    return ok;
  }

  static void AddHeaders(MHD_Response* r, const char* type) {
    for (const WebHeader& h : kWebSafetyHeaders) MHD_add_response_header(r, h.name, h.value);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  }

  std::string Page() const {
    std::string page(kWallPage);
    for (auto [key, value] : {std::pair<std::string, std::string>{"{{TOKEN}}", token},
                              {"{{KEYS}}", options.keys ? "on" : "off"}}) {
      // Searches again from the place just replaced, which ends only because a value does not
      // contain its own placeholder. Keep that true when adding one.
      for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at))
        page.replace(at, key.size(), value);
    }
    return page;
  }

  // MHD calls this when the stream can take more bytes. It copies what the feed has to send, and
  // with nothing new it parks the connection, so that an idle stream does not keep the server
  // spinning.
  static ssize_t ReadEvents(void* cls, uint64_t, char* buffer, size_t max) {
    auto* b = static_cast<Browser*>(cls);
    Impl* w = b->wall;
    if (w->closing) return MHD_CONTENT_READER_END_OF_STREAM;
    if (b->gone) return MHD_CONTENT_READER_END_WITH_ERROR;
    size_t n = b->feed.Fill(w->nodes, buffer, max);
    if (n > 0) return static_cast<ssize_t>(n);
    // Marked before returning 0, so that Step starts watching the socket for a hang-up and
    // ResumeBrowsers knows it may wake this stream.
    b->suspended = true;
    MHD_suspend_connection(b->connection);
    return 0;
  }

  // MHD calls this when the response is destroyed, however the stream ended, so the place under
  // kMaxBrowsers is freed in one spot.
  static void FreeBrowser(void* cls) {
    auto* b = static_cast<Browser*>(cls);
    b->wall->browsers.erase(b);
    delete b;
  }

  MHD_Result Events(MHD_Connection* c) {
    if (browsers.size() >= kMaxBrowsers)
      return Reply(c, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many browsers on this wall.\n",
                   "text/plain; charset=utf-8");
    auto* b = new Browser;
    b->wall = this;
    b->connection = c;
    b->fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kEventChunk, &ReadEvents,
                                                        b, &FreeBrowser);
    // Without a response nobody else owns the Browser yet, so it is deleted here. From then on
    // only FreeBrowser may do it, even if queueing fails.
    if (r == nullptr) {
      delete b;
      return MHD_NO;
    }
    browsers.insert(b);
    AddHeaders(r, "text/event-stream");
    MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
  }

  MHD_Result Keys(MHD_Connection* c, const KeyPost& post) {
    const char* text = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "node");
    int node = -1;
    // Takes one to three digits, so "12" gives 12, while "", "-1" and "1234" leave node at -1 and
    // end in a 404. Checking first means atoi never sees a sign, stray letters or an overflow.
    if (text != nullptr && *text != '\0' && std::strlen(text) <= 3 &&
        std::all_of(text, text + std::strlen(text), [](char ch) { return ch >= '0' && ch <= '9'; }))
      node = std::atoi(text);
    const char* plain = "text/plain; charset=utf-8";
    if (post.tooLong) return Reply(c, MHD_HTTP_CONTENT_TOO_LARGE, "At most 256 key bytes.\n", plain);
    if (post.body.empty()) return Reply(c, MHD_HTTP_BAD_REQUEST, "No keys.\n", plain);
    if (node < 0 || feeds.count(node) == 0)
      return Reply(c, MHD_HTTP_NOT_FOUND, "No such node on the wall.\n", plain);
    // A door that is on the wall but not yet greeted, or whose queue is full, gives 503 rather
    // than 404: the same POST may succeed later.
    if (!QueueKeys(node, post.body))
      return Reply(c, MHD_HTTP_SERVICE_UNAVAILABLE, "The node is not taking keys.\n", plain);
    return Reply(c, MHD_HTTP_NO_CONTENT, "", plain);
  }

  // MHD calls this several times for one request: first with the headers alone, then once per
  // piece of body, then with no data left. The decision falls on the first call, so a refused POST
  // never gets its body stored; a non-null state marks the later calls.
  MHD_Result Answer(MHD_Connection* c, const char* url, const char* method,
                    const char* upload, size_t* uploadSize, void** state) {
    if (*state != nullptr) {  // the rest of a key POST
      auto* post = static_cast<KeyPost*>(*state);
      // A piece that would pass the limit is not stored but still marked as taken, so MHD goes on
      // to the final call, where Keys answers 413. Zeroing the size is what tells MHD the piece
      // was consumed.
      if (*uploadSize > 0) {
        if (post->body.size() + *uploadSize > platform::kConsoleMaxKeyBytes) post->tooLong = true;
        else post->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
      }
      return Keys(c, *post);
    }
    WebRequest request;
    request.method = method;
    request.path = url;
    request.token = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "token");
    request.origin = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Origin");
    request.host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    request.fetchSite = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Sec-Fetch-Site");
    WebDecision d = DecideWebRequest(request, token, options.keys);
    // Tells the admission that this connection has made a request the policy accepted. A refused
    // request earns no such mark.
    if (Peer* p = PeerOf(c); p != nullptr && d.route != WebRoute::kRefused) admission->Vouch(p->id);
    switch (d.route) {
      case WebRoute::kRefused:
        return Reply(c, d.status, d.reason, "text/plain; charset=utf-8");
      case WebRoute::kPage:
        return Reply(c, MHD_HTTP_OK, Page(), "text/html; charset=utf-8");
      case WebRoute::kScript:
        return Reply(c, MHD_HTTP_OK, kWallScript, "text/javascript; charset=utf-8");
      case WebRoute::kStyle:
        return Reply(c, MHD_HTTP_OK, kWallStyle, "text/css; charset=utf-8");
      case WebRoute::kEvents:
        return Events(c);
      // The reply waits for the body. Storing the KeyPost in the state sends the following calls
      // to the branch at the top, and OnCompleted frees it.
      case WebRoute::kKeys:
        *state = new KeyPost;  // the body follows
        return MHD_YES;
    }
    return MHD_NO;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char*, const char* upload, size_t* uploadSize, void** state) {
    return static_cast<Impl*>(cls)->Answer(c, url, method, upload, uploadSize, state);
  }

  static void OnCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    // Runs for aborted requests too, so a half-received POST does not leak. For other requests the
    // state is null and the delete does nothing.
    delete static_cast<KeyPost*>(*state);
    *state = nullptr;
    if (Peer* p = PeerOf(c)) static_cast<Impl*>(cls)->admission->Answered(p->id, NowMs());
  }

  static Peer* PeerOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Peer*>(info->socket_context);
  }

  // Connections come and go; the admission's rules say which must go now.
  static void OnConnection(void* cls, MHD_Connection* c, void** context,
                           MHD_ConnectionNotificationCode code) {
    auto* w = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* p = static_cast<Peer*>(*context);
      if (p == nullptr) return;
      w->admission->Closed(p->id);
      w->peers.erase(p->id);
      delete p;
      *context = nullptr;
      return;
    }
    auto* p = new Peer;
    p->id = w->nextPeer++;
    p->fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
    *context = p;
    // Registered before the admission is asked, so that LetGo can find the newcomer if it is among
    // those told to go.
    w->peers[p->id] = p;
    const MHD_ConnectionInfo* from = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    w->LetGo(w->admission->Admit(p->id, AddressKey(from == nullptr ? nullptr : from->client_addr),
                                 NowMs()));
  }

  // Closing is the server's: shut the socket and it sees the end.
  void LetGo(const std::vector<uint64_t>& ids) {
    for (uint64_t id : ids) {
      auto it = peers.find(id);
      // The descriptor belongs to MHD; closing it here could let its number be reused while MHD
      // still works with it. The Peer stays until the closed notification. A parked stream shut
      // this way appears as a hang-up in the next Step's poll.
      if (it != peers.end()) shutdown(it->second->fd, SHUT_RDWR);
    }
  }

  // A suspended stream's socket is not the server's to watch: a browser that
  // went is found here and its stream ended, freeing its place at once.
  void EndGoneBrowsers(const std::vector<pollfd>& fds, size_t first) {
    for (size_t i = first; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      for (Browser* b : browsers) {
        if (b->fd != fds[i].fd || !b->suspended) continue;
        // Makes ReadEvents return an error when MHD resumes the stream, which ends the connection
        // and leads to FreeBrowser. That happens in a later MHD_run, so the set is not changed
        // while it is walked here.
        b->gone = true;
        b->suspended = false;
        MHD_resume_connection(b->connection);
      }
    }
  }

  // --- the loop ---

  void Step(int timeoutMs) {
    if (daemon == nullptr) return;
    std::vector<pollfd> fds;
    // Remembers node numbers rather than Feed pointers, because a directory event or an earlier
    // Serve in the same round can destroy a feed. fdNodes[i] belongs to fds[3 + i], after the
    // three fixed entries.
    std::vector<int> fdNodes;
    const int epollFd = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
    fds.push_back({epollFd, POLLIN, 0});
    fds.push_back({inotifyFd, POLLIN, 0});
    fds.push_back({platform::TerminationWakeFd(), POLLIN, 0});
    uint64_t now = NowMs();
    uint64_t wake = now + static_cast<uint64_t>(std::max(timeoutMs, 0));
    if (timeoutMs < 0) wake = UINT64_MAX;
    for (auto& [node, f] : feeds) {
      fds.push_back({f->link.Fd(), static_cast<short>(POLLIN | (f->keysOut.empty() ? 0 : POLLOUT)), 0});
      fdNodes.push_back(node);
      if (!f->greeted && !f->named) wake = std::min(wake, f->greetingDeadline);
    }
    const size_t firstBrowser = fds.size();
    for (Browser* b : browsers)
      if (b->suspended) fds.push_back({b->fd, POLLRDHUP, 0});
    wake = std::min(wake, admission->NextDeadline());
    for (const auto& [node, r] : retries)
      if (Waiting(node, r)) wake = std::min(wake, r.due);
    if (!browsers.empty()) wake = std::min(wake, nextHeartbeat);
    MHD_UNSIGNED_LONG_LONG mhdMs = 0;
    if (MHD_get_timeout(daemon, &mhdMs) == MHD_YES) wake = std::min<uint64_t>(wake, now + mhdMs);
    // A deadline already past gives 0, one 250 ms ahead gives 250, and one five minutes ahead is
    // cut to 60000, which fits poll's int; the next round then counts the rest. With no deadline
    // at all it is -1, an open wait.
    int wait = wake == UINT64_MAX ? -1 : static_cast<int>(std::min<uint64_t>(wake - std::min(wake, now), 60000));
    int ready = poll(fds.data(), fds.size(), wait);
    now = NowMs();
    if (ready > 0) {
      if (fds[1].revents & POLLIN) ReadDirectoryEvents();
      for (size_t i = 0; i < fdNodes.size(); ++i) {
        auto it = feeds.find(fdNodes[i]);
        if (it != feeds.end() && fds[3 + i].revents != 0) Serve(*it->second, fds[3 + i].revents);
      }
      EndGoneBrowsers(fds, firstBrowser);
    }
    LetGo(admission->Expired(now));
    for (auto& [node, f] : feeds) {
      if (f->greeted || f->named || now < f->greetingDeadline) continue;
      f->named = true;
      std::fprintf(stderr, "%s\n",
                   platform::StandardErrorLine(Priority::kWarning,
                                               "lanthorn-console: node " + std::to_string(node) +
                                                   " does not answer; it joins the wall when it does")
                       .c_str());
    }
    bool retryDue = false;
    // Rescan walks the directory, so it runs only when some waiting node is due.
    for (const auto& [node, r] : retries) retryDue |= Waiting(node, r) && r.due <= now;
    if (retryDue) Rescan();
    // With no browsers the deadline is pushed forward every round, so the first one to come does
    // not meet a stale heartbeat.
    if (browsers.empty() || now >= nextHeartbeat) {
      for (Browser* b : browsers) b->feed.WantHeartbeat();
      nextHeartbeat = now + kHeartbeatMs;
    }
    // Must follow all the changes above and precede MHD_run, so that fresh screens and heartbeats
    // leave in this same round.
    ResumeBrowsers();
    MHD_run(daemon);
  }

  static std::string NotLoopback(const sockaddr_storage& address) {
    return ShowWebAddress(address) +
           " is not a loopback address: reaching the wall from elsewhere needs --allow-remote "
           "(or use ssh -L to a loopback wall)";
  }

  // A listening socket of our own on options.listen; -1 with *why.
  int Bind(std::string* why) {
    WebAddress address;
    if (options.listen.empty()) {
      *why = "--web needs [ADDRESS:]PORT (unless systemd passes the socket)";
      return -1;
    }
    if (!ParseWebAddress(options.listen, &address, why)) return -1;
    // Tested before a socket exists, so a refused address is never listened on, not even briefly.
    if (!address.loopback && !options.allowRemote) {
      *why = NotLoopback(address.address);
      return -1;
    }
    int fd = socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps an IPv6 socket to IPv6 alone, so listening on the wildcard address does not also take
    // in IPv4.
    if (fd >= 0 && address.address.ss_family == AF_INET6)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address.address), address.length) != 0 ||
        listen(fd, 32) != 0) {
      *why = "cannot listen on " + ShowWebAddress(address.address) + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }

  bool Start(const WebWallOptions& o, std::string* why) {
    options = o;
    // Started from a socket unit, the wall serves systemd's socket (and
    // takes the address from it); else it binds its own.
    int fd = TakeInheritedListenSocket(why);
    // -2 is a failure with the reason already given, -1 means no socket was passed, and anything
    // else is the descriptor to serve.
    if (fd == -2) return false;
    if (fd == -1 && (fd = Bind(why)) < 0) return false;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    WebAddress served;
    std::string unused;
    // The socket's real address is checked again, since one passed by systemd did not go through
    // Bind and its check.
    if (!o.allowRemote && (!ParseWebAddress(ShowWebAddress(bound), &served, &unused) || !served.loopback)) {
      *why = NotLoopback(bound);
      close(fd);
      return false;
    }
    // Checked as attaching checks it: root may show another user's nodes.
    if (!dir.Open(o.consoleDir, platform::ConsoleDirRole::kWall, why)) {
      close(fd);
      return false;
    }
    token = NewWebToken();
    if (token.empty()) {
      *why = "no random bytes for the access token";
      close(fd);
      return false;
    }
    shownAddress = ShowWebAddress(bound);
    port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // Has to exist before the server runs, as OnConnection and OnCompleted use it without a null
    // check.
    admission = std::make_unique<Admission>(o.admission);
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    // No thread flag is given, so the server works only when Step calls MHD_run. Once started it
    // owns the listening socket, which is why the later failure path calls Shut instead of closing
    // fd.
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(o.admission.maxConnections) * kServerConnectionsPerAdmitted,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, this, MHD_OPTION_END);
    if (daemon == nullptr) {
      close(fd);
      *why = "the HTTP server (libmicrohttpd) did not start";
      return false;
    }
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd >= 0 &&
        inotify_add_watch(inotifyFd, dir.Path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
      close(inotifyFd);
      inotifyFd = -1;
    }
    if (inotifyFd < 0) {
      *why = "cannot watch " + o.consoleDir + ": " + std::strerror(errno);
      Shut();
      return false;
    }
    // Scanned after the watch is in place: a socket made between the two is then seen by the scan
    // or reported as an event, not missed.
    Rescan();
    return true;
  }
};

WebWall::WebWall() : impl_(std::make_unique<Impl>()) {}
WebWall::~WebWall() = default;

bool WebWall::Start(const WebWallOptions& options, std::string* why) {
  return impl_->Start(options, why);
}
std::string WebWall::HeldDirectory() const { return impl_->dir.Path(); }
std::string WebWall::Url() const {
  return "http://" + impl_->shownAddress + "/?token=" + impl_->token;
}
const std::string& WebWall::Address() const { return impl_->shownAddress; }
const std::string& WebWall::Token() const { return impl_->token; }
int WebWall::Port() const { return impl_->port; }
void WebWall::Step(int timeoutMs) { impl_->Step(timeoutMs); }
size_t WebWall::Nodes() const { return impl_->nodes.size(); }
size_t WebWall::Browsers() const { return impl_->browsers.size(); }
void WebWall::Stop() { impl_->Shut(); }

int RunWebWall(const WebWallOptions& options) {
  // A peer that closes early then makes a write fail with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  platform::InstallTerminationSignals();
  WebWall wall;
  std::string why;
  auto fail = [](const std::string& line) {
    std::fprintf(stderr, "%s\n",
                 platform::StandardErrorLine(Priority::kError,
                                             "lanthorn-console: " + platform::ShownLinuxText(line))
                     .c_str());
    return 1;
  };
  if (!wall.Start(options, &why)) return fail(why);
  // The token is the page's only key: it goes into a private file for
  // --web-url, and on to a terminal, never into the journal.
  const bool journal = platform::StreamIsJournal(STDOUT_FILENO);
  // Written through the checked directory's descriptor, as the doors' sockets.
  const bool kept = WriteWallUrl(wall.HeldDirectory(), wall.Url(), &why);
  // In the journal the token is not printed, so without the kept file nobody could learn it, and
  // the wall gives up. On a terminal the address is shown anyway, so it carries on.
  if (!kept && journal) return fail(why);
  auto say = [journal](const std::string& line) {
    std::printf("%s\n", platform::JournalLine(Priority::kInfo, {}, line, journal).c_str());
  };
  if (journal) {
    say("the wall of " + options.consoleDir + " serves http://" + wall.Address() +
        "/; lanthorn-console --web-url prints its address with the access token");
  } else {
    say("The wall of " + options.consoleDir + ": " + wall.Url());
    if (!kept) say("(not kept for --web-url: " + why + ")");
  }
  say(std::string("Keys from the page: ") + (options.keys ? "on" : "off (watching only)") +
      (journal ? "." : ". Ctrl-C ends the wall."));
  // The loop below may run for days, and output to a pipe or file would otherwise sit in the
  // buffer until the end.
  std::fflush(stdout);
  while (!platform::TerminationPending()) wall.Step(-1);
  // The server stops first, so the kept address is removed only once nothing answers on it.
  wall.Stop();
  if (kept) RemoveWallUrl(wall.HeldDirectory(), wall.Url());
  return 0;
}

}  // namespace console_tool
