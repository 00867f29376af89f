// ulsactl: the management client for a person. It links to a running node (ulsa-node)
// through the node's link socket in its state folder and drives the node's analyzer
// with the management client library: create, set, get, delete, the three actions,
// indications as they come, the node's trace masks; and it draws sample files.
//
// Exit codes: 0 success, 1 the node refused (its text on stderr) or could not be
// reached, 2 wrong usage.
#include "CommandLine.h"
#include "FtpListing.h"
#include "ManagementClient.h"
#include "NodeLink.h"
#include "Plot.h"
#include "oseHost.h"
#include "traceHost.h"

#include <atomic>
#include <cctype>
#include <cstddef>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/inotify.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ulsatools;

namespace {

constexpr uint32_t kAnalyzerFroType = 0x100001B;
const char* const kDefaultAnalyzer = "ManagedElement=1,UlSpectrumAnalyzer=1";
const char* const kDefaultUnit = "ManagedElement=1,Equipment=1,AuxPlugInUnit=RU-1";
const char* const kDefaultPort =
    "ManagedElement=1,Equipment=1,AuxPlugInUnit=RU-1,DeviceGroup=ru,RfPort=A";

/// Refused or unreachable: the node's text, or ours.
struct Failure {
    std::string text;
};

const char* const kUsage =
    "usage: ulsactl COMMAND [OPTIONS]\n"
    "Drives the uplink spectrum analyzer of a running node (ulsa-node) through the link\n"
    "socket in the node's state folder.\n"
    "\n"
    "commands:\n"
    "  create      create the analyzer (and commit)\n"
    "  set         set attributes of the analyzer (and commit)\n"
    "  get         read attributes of the analyzer\n"
    "  delete      delete the analyzer (and commit)\n"
    "  capability  ask a radio unit what it can sample (getUlsaSamplingCapability)\n"
    "  start       start a sampling run (startUlsaSampling); --wait follows it to its file\n"
    "  stop        stop a sampling run (stopUlsaSampling)\n"
    "  watch       print indications as they come\n"
    "  trace       list or change the node's trace masks\n"
    "  plot        draw a sample file as a PNG (needs no node)\n"
    "\n"
    "options of every command that talks to a node:\n"
    "  --state DIR     the node's state folder (default $ULSA_STATE or .state/node)\n"
    "  --link PATH     the node's link socket (default DIR/link)\n"
    "  --timeout MS    how long to wait for each answer (default 5000)\n"
    "\n"
    "`ulsactl COMMAND --help` tells more. Exit codes: 0 success, 1 refused by the node or\n"
    "no node, 2 wrong usage.\n"
    "example:\n"
    "  ulsactl create --state /tmp/node && ulsactl get --state /tmp/node\n";

struct CommandHelp {
    const char* text;
};

const std::map<std::string, CommandHelp>& helps() {
    static const std::map<std::string, CommandHelp> table = {
        {"create",
         {"usage: ulsactl create [--ldn LDN] [NAME=VALUE ...]\n"
          "Creates the analyzer at LDN (default ManagedElement=1,UlSpectrumAnalyzer=1) in a\n"
          "transaction and commits it; prints the id the node gave it.\n"
          "example: ulsactl create --state /tmp/node\n"}},
        {"set",
         {"usage: ulsactl set [--ldn LDN] [--id N] NAME=VALUE ...\n"
          "Sets attributes in a transaction and commits it.\n"
          "example: ulsactl set --state /tmp/node samplingType=1\n"}},
        {"get",
         {"usage: ulsactl get [--ldn LDN] [--id N] [NAME ...]\n"
          "Prints the attributes, one NAME=VALUE a line (default: info, samplingType,\n"
          "targetRfPort, ulSpectrumSamplingStatus).\n"
          "example: ulsactl get --state /tmp/node ulSpectrumSamplingStatus\n"}},
        {"delete",
         {"usage: ulsactl delete [--ldn LDN] [--id N]\n"
          "Deletes the analyzer in a transaction and commits it.\n"
          "example: ulsactl delete --state /tmp/node\n"}},
        {"capability",
         {"usage: ulsactl capability [--ldn LDN] [--unit RADIO_UNIT_LDN]\n"
          "Asks the radio unit (default ManagedElement=1,Equipment=1,AuxPlugInUnit=RU-1)\n"
          "through the analyzer what its first two RF ports can sample; one NAME = VALUE a line.\n"
          "example: ulsactl capability --state /tmp/node --unit "
          "ManagedElement=1,Equipment=1,AuxPlugInUnit=RU-1\n"}},
        {"start",
         {"usage: ulsactl start --ftp ftp://USER:PASSWORD@HOST[:PORT]/DIR [OPTIONS]\n"
          "Starts a sampling run; every parameter of the action is an option:\n"
          "  --target-rf-port LDN        the RF port (default ...,AuxPlugInUnit=RU-1,DeviceGroup=ru,RfPort=A)\n"
          "  --ftp URL                   where the files go: username, password, ipAddress, uploadDirectory\n"
          "  --sampling-type N           0 one sampling (default), 1 continuous, 2 conditional\n"
          "  --center-frequency KHZ      default 1950000\n"
          "  --displayed-bandwidth KHZ   default 60000\n"
          "  --resolution-bandwidth KHZ  default 15 (4000 bins)\n"
          "  --sampling-timeout S        default 60\n"
          "  --sampling-interval S       default 10\n"
          "  --trigger-time-of-day T     HH:MM:SS.mmm, or ff:ff:ff.fff for the power trigger (default)\n"
          "  --power-level DBM           level of the power trigger (default -90)\n"
          "  --wait                      follow the run: status, blocks received, the file on the server\n"
          "example:\n"
          "  ulsactl start --state /tmp/node --ftp ftp://ulsa:secret@127.0.0.1:2121/samples --wait\n"}},
        {"stop",
         {"usage: ulsactl stop [--ldn LDN] [--target-rf-port LDN]\n"
          "Stops the run on that RF port.\n"
          "example: ulsactl stop --state /tmp/node\n"}},
        {"watch",
         {"usage: ulsactl watch [--json] [--seconds N]\n"
          "Prints the analyzers' indications as they come, one line each (--json: one JSON\n"
          "object a line), until Ctrl-C, N seconds, or the node goes.\n"
          "example: ulsactl watch --state /tmp/node --json\n"}},
        {"trace",
         {"usage: ulsactl trace [PATTERN=LEVELS ...]\n"
          "Without rules, lists the node's trace objects and their masks. A rule sets the\n"
          "mask of every object the pattern matches (a name, or a prefix and *); LEVELS are\n"
          "numbers 0 to 31 and ranges joined by +, or all, none, or a mask in hex.\n"
          "example: ulsactl trace --state /tmp/node 'ulsa*=0-4+8' radioUnit=none\n"}},
        {"plot",
         {"usage: ulsactl plot FILE -o PNG\n"
          "Draws the sample file (as the FTP server received it) with gnuplot: power in dBm\n"
          "against frequency in MHz, the noise floor, the sweep's parameters in the title.\n"
          "example: ulsactl plot /srv/ftp/samples/x.bin -o spectrum.png\n"}},
    };
    return table;
}

// Every option of the commands that talk to a node.
const std::set<std::string> kNodeOptions = {"--state", "--link", "--timeout"};

std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// A sure end for a program that must never hang: past its deadline the program says
// so and exits with 1, whatever it waits for.
void armWatchdog(std::chrono::milliseconds limit) {
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        std::fprintf(stderr, "ulsactl: the node did not answer within %lld s\n",
                     static_cast<long long>(limit.count() / 1000));
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(kExitRefused);
    }).detach();
}

std::atomic<bool> g_interrupted{false};

// The node's management service and transaction server, reached over a link.
class NodeConnection {
  public:
    explicit NodeConnection(const Arguments& args)
        : m_timeout(static_cast<OSTIME>(args.number("--timeout", 5000, 100, 600000))) {
        const char* envState = std::getenv("ULSA_STATE");
        const std::string state = args.text("--state", envState ? envState : ".state/node");
        m_linkPath = args.text("--link", nodeLinkPath(state));
        m_stateDir = state;
    }

    OSTIME timeout() const { return m_timeout; }
    const std::string& stateDir() const { return m_stateDir; }

    /// The link, and with management: the service found and initiated.
    void open(bool management) {
        const std::string why =
            linkToNode(m_links, m_linkPath, "ulsactl-" + std::to_string(getpid()));
        if (!why.empty())
            throw Failure{why};
        if (!management)
            return;
        startNodeStandIns();
        const mgmt::Sent connected = m_client.connect(m_timeout);
        if (!connected.ok())
            throw Failure{"the node's management service did not answer: " + connected.errorText};
        const mgmt::InitiateConfirm initiated = m_client.initiate("R1A", m_timeout);
        if (!initiated.ok())
            throw Failure{"the node's management service refused the session" +
                          (initiated.errorText.empty() ? "" : ": " + initiated.errorText)};
    }

    mgmt::ManagementClient& client() { return m_client; }

    // A command that fails throws past its close(): the connection is closed here
    // then, so that the kernel's processes end and their threads are joined before
    // the program exits.
    ~NodeConnection() { close(); }
    NodeConnection(const NodeConnection&) = delete;
    NodeConnection& operator=(const NodeConnection&) = delete;

    void close() {
        if (m_closed)
            return;
        m_closed = true;
        m_client.close();
        m_links.close();
        ose_shutdown();
    }

    /// A change in its own transaction: begun, made, committed.
    void inTransaction(const std::function<mgmt::Confirm(uint32_t)>& change) {
        const mgmt::Confirm transaction = m_client.createTransaction(m_timeout);
        check(transaction, "transaction");
        const mgmt::Confirm changed = change(transaction.transactionId);
        if (!changed.ok()) {
            m_client.rollback(transaction.transactionId, m_timeout);
            check(changed, "request");
        }
        check(m_client.commit(transaction.transactionId, m_timeout), "commit");
        m_last = changed;
    }

    const mgmt::Confirm& last() const { return m_last; }

    static void check(const mgmt::Confirm& confirm, const char* what) {
        if (confirm.ok())
            return;
        if (confirm.outcome == mgmt::Outcome::answered) {
            throw Failure{confirm.errorText.empty()
                              ? std::string(what) + " refused with result " +
                                    std::to_string(confirm.result)
                              : confirm.errorText};
        }
        throw Failure{std::string(what) + ": " + mgmt::outcomeName(confirm.outcome) +
                      (confirm.errorText.empty() ? "" : " (" + confirm.errorText + ")")};
    }

  private:
    OSTIME m_timeout;
    std::string m_linkPath;
    std::string m_stateDir;
    hostlink::LinkEndpoint m_links{[](const std::string&) {}};
    mgmt::ManagementClient m_client;
    mgmt::Confirm m_last;
    bool m_closed = false;
};

mgmt::FroRef analyzerRef(const Arguments& args) {
    mgmt::FroRef fro;
    fro.froType = kAnalyzerFroType;
    fro.ldn = args.text("--ldn", kDefaultAnalyzer);
    fro.externalFroId = static_cast<uint32_t>(args.number("--id", 0, 0, 0xFFFFFFFFLL));
    return fro;
}

// NAME=VALUE arguments as attributes, typed as the analyzer's class types them.
Attributes attributesFrom(const std::vector<std::string>& assignments) {
    static const std::map<std::string, std::string> types = {
        {"info", "S32"}, {"samplingType", "S32"}, {"targetRfPort", "STRING"},
        {"ulSpectrumSamplingStatus", "S32"}};
    Attributes attributes;
    for (const std::string& item : assignments) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"\"" + item + "\" is no NAME=VALUE"};
        const std::string name = item.substr(0, eq);
        const auto type = types.find(name);
        attributes.emplace_back(name, type == types.end() ? "STRING" : type->second,
                                item.substr(eq + 1));
    }
    return attributes;
}

// An array value's items, "1,2,3"; any other value as it is.
std::string flatValue(const Attribute& attribute) {
    if (attribute.type != "array")
        return attribute.value;
    std::string items;
    std::size_t at = 0;
    while ((at = attribute.value.find("value=\"", at)) != std::string::npos) {
        at += 7;
        const std::size_t end = attribute.value.find('"', at);
        if (end == std::string::npos)
            break;
        items += (items.empty() ? "" : ",") + attribute.value.substr(at, end - at);
        at = end;
    }
    return items;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string nowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + "." + (ms < 100 ? (ms < 10 ? "00" : "0") : "") +
           std::to_string(ms) + "Z";
}

const char* kindName(mgmt::Indication::Kind kind) {
    switch (kind) {
        case mgmt::Indication::Kind::fault: return "fault";
        case mgmt::Indication::Kind::faultCeased: return "faultCeased";
        case mgmt::Indication::Kind::parameterChanged: return "parameterChanged";
    }
    return "?";
}

std::string indicationLine(const mgmt::Indication& indication, bool json) {
    if (json) {
        std::string line = "{\"time\":" + jsonText(nowText()) + ",\"kind\":" +
                           jsonText(kindName(indication.kind)) +
                           ",\"froId\":" + std::to_string(indication.froId) +
                           ",\"froType\":" + std::to_string(indication.froType) +
                           ",\"ldn\":" + jsonText(indication.data.ldn) + ",\"attributes\":{";
        bool first = true;
        for (const Attribute& attribute : indication.data.attributes) {
            line += (first ? "" : ",") + jsonText(attribute.name) + ":" + jsonText(attribute.value);
            first = false;
        }
        if (indication.kind != mgmt::Indication::Kind::parameterChanged)
            line += std::string(first ? "" : ",") + "\"specificProblem\":" +
                    jsonText(std::to_string(indication.specificProblem));
        return line + "}}";
    }
    std::string line = nowText() + " " + kindName(indication.kind) + " " + indication.data.ldn;
    for (const Attribute& attribute : indication.data.attributes)
        line += " " + attribute.name + "=" + attribute.value;
    if (!indication.parsed)
        line += " (unreadable: " + indication.xml + ")";
    return line;
}

int doCreate(const Arguments& args) {
    NodeConnection node(args);
    const Attributes attributes = attributesFrom(args.positional());
    const mgmt::FroRef fro = analyzerRef(args);
    armWatchdog(std::chrono::milliseconds(node.timeout() * 5 + 5000));
    node.open(true);
    node.inTransaction([&](uint32_t t) {
        return node.client().create(t, fro, attributes, node.timeout());
    });
    std::printf("created %s (id %u)\n", fro.ldn.c_str(), node.last().externalFroId);
    node.close();
    return kExitOk;
}

int doSet(const Arguments& args) {
    NodeConnection node(args);
    const Attributes attributes = attributesFrom(args.positional());
    if (attributes.empty())
        throw UsageError{"set needs at least one NAME=VALUE"};
    const mgmt::FroRef fro = analyzerRef(args);
    armWatchdog(std::chrono::milliseconds(node.timeout() * 5 + 5000));
    node.open(true);
    node.inTransaction(
        [&](uint32_t t) { return node.client().set(t, fro, attributes, node.timeout()); });
    std::printf("set %zu attribute%s of %s\n", attributes.size(), attributes.size() == 1 ? "" : "s",
                fro.ldn.c_str());
    node.close();
    return kExitOk;
}

int doGet(const Arguments& args) {
    NodeConnection node(args);
    std::vector<std::string> names = args.positional();
    if (names.empty())
        names = {"info", "samplingType", "targetRfPort", "ulSpectrumSamplingStatus"};
    const mgmt::FroRef fro = analyzerRef(args);
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000));
    node.open(true);
    const mgmt::Confirm got = node.client().get(0, fro, names, node.timeout());
    NodeConnection::check(got, "get");
    for (const Attribute& attribute : got.data.attributes)
        std::printf("%s=%s\n", attribute.name.c_str(), flatValue(attribute).c_str());
    node.close();
    return kExitOk;
}

int doDelete(const Arguments& args) {
    NodeConnection node(args);
    const mgmt::FroRef fro = analyzerRef(args);
    armWatchdog(std::chrono::milliseconds(node.timeout() * 5 + 5000));
    node.open(true);
    node.inTransaction([&](uint32_t t) { return node.client().remove(t, fro, node.timeout()); });
    std::printf("deleted %s\n", fro.ldn.c_str());
    node.close();
    return kExitOk;
}

int doCapability(const Arguments& args) {
    NodeConnection node(args);
    const mgmt::FroRef fro = analyzerRef(args);
    const Attributes parameters = {{"targetRadioUnit", "STRING", args.text("--unit", kDefaultUnit)}};
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000));
    node.open(true);
    const mgmt::Confirm answer = node.client().actionWithConfirm(
        0, fro, "getUlsaSamplingCapability", parameters, node.timeout());
    NodeConnection::check(answer, "getUlsaSamplingCapability");
    for (const Attribute& attribute : answer.data.attributes)
        std::printf("%s = %s\n", attribute.name.c_str(), flatValue(attribute).c_str());
    node.close();
    return kExitOk;
}

// The parts of ftp://user:password@host[:port]/dir, percent escapes decoded.
struct FtpTarget {
    std::string username, password, address, directory;
};

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        long long code = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            code = std::strtoll(text.substr(i + 1, 2).c_str(), nullptr, 16);
            out += static_cast<char>(code);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

FtpTarget parseFtpUrl(const std::string& url) {
    const std::string scheme = "ftp://";
    if (url.rfind(scheme, 0) != 0)
        throw UsageError{"--ftp takes ftp://USER:PASSWORD@HOST[:PORT]/DIR, not \"" + url + "\""};
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    FtpTarget target;
    target.directory = slash == std::string::npos ? "" : percentDecoded(rest.substr(slash + 1));
    const std::size_t at = authority.rfind('@');
    if (at == std::string::npos)
        throw UsageError{"--ftp needs a user and password: ftp://USER:PASSWORD@HOST/DIR"};
    const std::string credentials = authority.substr(0, at);
    const std::size_t colon = credentials.find(':');
    target.username = percentDecoded(credentials.substr(0, colon));
    target.password = colon == std::string::npos ? "" : percentDecoded(credentials.substr(colon + 1));
    target.address = authority.substr(at + 1);
    if (target.username.empty() || target.password.empty() || target.address.empty())
        throw UsageError{"--ftp needs a user, a password and a host: ftp://USER:PASSWORD@HOST/DIR"};
    return target;
}

// The blocks of sample files as the node writes them to its disk: the node opens the
// file for each block it receives and closes it again, and removes the file once it is
// uploaded, often within milliseconds. inotify sees every write however short the
// file lives; the folder is made beforehand so that the first block is seen too.
class BlockWatch {
  public:
    explicit BlockWatch(const std::string& stateDir) : m_folder(stateDir + "/d/ulsasample") {
        struct stat info {};
        if (stat((stateDir + "/d").c_str(), &info) != 0)
            return;  // not the node's disk: no progress of blocks
        mkdir(m_folder.c_str(), 0755);
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, m_folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BlockWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BlockWatch(const BlockWatch&) = delete;
    BlockWatch& operator=(const BlockWatch&) = delete;

    /// Prints a line for each block written since the last call.
    void report() {
        if (m_fd < 0)
            return;
        alignas(inotify_event) char buffer[8192];
        ssize_t got = 0;
        while ((got = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? std::string(event->name) : "";
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & IN_MODIFY) != 0) {
                    m_modified.insert(name);
                } else if ((event->mask & IN_CLOSE_WRITE) != 0 && m_modified.erase(name) != 0) {
                    std::printf("block %u received: %s\n", ++m_blocks[name], name.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }

  private:
    std::string m_folder;
    int m_fd = -1;
    std::set<std::string> m_modified;
    std::map<std::string, unsigned> m_blocks;
};

const char* statusName(const std::string& status) {
    if (status == "1") return "running";
    if (status == "2") return "ended well";
    if (status == "3") return "failed";
    return "idle";
}

int doStart(const Arguments& args) {
    NodeConnection node(args);
    const mgmt::FroRef fro = analyzerRef(args);
    if (!args.has("--ftp"))
        throw UsageError{"start needs --ftp ftp://USER:PASSWORD@HOST[:PORT]/DIR"};
    const FtpTarget ftp = parseFtpUrl(args.text("--ftp"));
    const long long type = args.number("--sampling-type", 0, 0, 2);
    const long long samplingTimeout = args.number("--sampling-timeout", 60, 0, 86400 * 7);
    const auto word = [&args](const char* option, long long fallback) {
        return std::to_string(args.number(option, fallback, 0, 0xFFFFFFFFLL));
    };
    const Attributes parameters = {
        {"targetRfPort", "STRING", args.text("--target-rf-port", kDefaultPort)},
        {"ipAddress", "STRING", ftp.address},
        {"uploadDirectory", "STRING", ftp.directory},
        {"username", "STRING", ftp.username},
        {"password", "STRING", ftp.password},
        {"samplingType", "S32", std::to_string(type)},
        {"centerFrequency", "U32", word("--center-frequency", 1950000)},
        {"displayedBandwidth", "U32", word("--displayed-bandwidth", 60000)},
        {"resolutionBandwidth", "U32", word("--resolution-bandwidth", 15)},
        {"samplingTimeout", "U32", std::to_string(samplingTimeout)},
        {"samplingInterval", "U32", word("--sampling-interval", 10)},
        {"triggerTimeOfDay", "STRING", args.text("--trigger-time-of-day", "ff:ff:ff.fff")},
        {"powerLevel", "S32",
         std::to_string(args.number("--power-level", -90, -2147483648LL, 2147483647LL))},
    };
    const bool wait = args.flag("--wait");
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000 +
                                          (wait ? samplingTimeout * 1000 + 60000 : 0)));
    node.open(true);
    mgmt::ManagementClient& client = node.client();
    std::string status;
    std::string info = "0";
    std::unique_ptr<BlockWatch> blocks;
    if (wait)
        blocks = std::make_unique<BlockWatch>(node.stateDir());
    client.onIndication([&](const mgmt::Indication& indication) {
        if (indication.data.ldn != fro.ldn)
            return;
        if (blocks)
            blocks->report();  // the blocks written before this change, in their order
        if (const std::string s = indication.value("ulSpectrumSamplingStatus"); !s.empty()) {
            status = s;
            std::printf("status %s (%s)\n", s.c_str(), statusName(s));
        }
        if (const std::string i = indication.value("info"); !i.empty()) {
            info = i;
            if (i != "0")
                std::printf("info %s\n", i.c_str());
        }
        std::fflush(stdout);
    });
    if (wait && !client.subscribe(kAnalyzerFroType).ok())
        throw Failure{"cannot subscribe to the analyzer's indications"};
    std::set<std::string> onServerBefore;
    std::string why;
    if (wait)
        ulsactl::listFtpDirectory(ftp.address, ftp.username, ftp.password, ftp.directory,
                                  node.timeout(), onServerBefore, why);
    const mgmt::Confirm answer =
        client.actionWithConfirm(0, fro, "startUlsaSampling", parameters, node.timeout());
    NodeConnection::check(answer, "startUlsaSampling");
    std::printf("started: sampling type %lld on %s\n", type,
                args.text("--target-rf-port", kDefaultPort).c_str());
    std::fflush(stdout);
    if (!wait) {
        node.close();
        return kExitOk;
    }
    // Follow the run: its indications, and the file's blocks on the node's disk, until
    // the run ends.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(samplingTimeout + 30);
    bool done = false;
    while (!done && !g_interrupted) {
        client.dispatchIndications(20);
        blocks->report();
        if (client.service() == 0)
            throw Failure{"the node was lost during the run"};
        // A continuous run shows 2 after each file and goes on until its total time.
        done = status == "3" || (status == "2" && type != 1) ||
               std::chrono::steady_clock::now() > deadline;
    }
    node.close();
    if (status == "3")
        throw Failure{"the run failed (info " + info + ")"};
    if (status != "2")
        throw Failure{"the run did not end within " + std::to_string(samplingTimeout + 30) + " s"};
    std::string where = "ftp://" + ftp.address + "/" + ftp.directory;
    if (where.back() != '/')
        where += "/";
    // The server's own listing says which file the run left there.
    std::set<std::string> onServer;
    if (!ulsactl::listFtpDirectory(ftp.address, ftp.username, ftp.password, ftp.directory,
                                   node.timeout(), onServer, why))
        throw Failure{"the run ended well, but " + where + " cannot be listed: " + why};
    bool any = false;
    for (const std::string& name : onServer) {
        if (onServerBefore.count(name) == 0) {
            std::printf("file on the server: %s%s\n", where.c_str(), name.c_str());
            any = true;
        }
    }
    if (!any)
        throw Failure{"the run ended well, but no new file is in " + where};
    return kExitOk;
}

int doStop(const Arguments& args) {
    NodeConnection node(args);
    const mgmt::FroRef fro = analyzerRef(args);
    const Attributes parameters = {
        {"targetRfPort", "STRING", args.text("--target-rf-port", kDefaultPort)}};
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000));
    node.open(true);
    const mgmt::Confirm answer =
        node.client().actionWithConfirm(0, fro, "stopUlsaSampling", parameters, node.timeout());
    NodeConnection::check(answer, "stopUlsaSampling");
    std::printf("stopped\n");
    node.close();
    return kExitOk;
}

int doWatch(const Arguments& args) {
    NodeConnection node(args);
    const bool json = args.flag("--json");
    const long long seconds = args.number("--seconds", 0, 0, 86400LL * 365);
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000 + seconds * 1000 +
                                          (seconds == 0 ? 86400000LL * 365 : 0)));
    node.open(true);
    mgmt::ManagementClient& client = node.client();
    client.onIndication([json](const mgmt::Indication& indication) {
        std::printf("%s\n", indicationLine(indication, json).c_str());
        std::fflush(stdout);
    });
    const mgmt::Sent subscribed = client.subscribe(kAnalyzerFroType);
    if (!subscribed.ok())
        throw Failure{"cannot subscribe: " + subscribed.errorText};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_interrupted && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        client.dispatchIndications(200);
        if (client.service() == 0)
            throw Failure{"the node was lost"};
    }
    node.close();
    return kExitOk;
}

// "0-4+8", "all", "none", "0x300000" as a mask.
uint32_t levelMask(const std::string& levels) {
    if (levels == "all")
        return 0xFFFFFFFFu;
    if (levels == "none")
        return 0;
    if (levels.rfind("0x", 0) == 0 && levels.size() > 2 && levels.size() <= 10) {
        char* end = nullptr;
        const unsigned long mask = std::strtoul(levels.c_str() + 2, &end, 16);
        if (*end == '\0')
            return static_cast<uint32_t>(mask);
    }
    uint32_t mask = 0;
    std::size_t at = 0;
    while (at <= levels.size()) {
        const std::size_t plus = levels.find('+', at);
        const std::string item = levels.substr(at, plus == std::string::npos ? plus : plus - at);
        const std::size_t dash = item.find('-');
        long long low = 0;
        long long high = 0;
        if (!parseWhole(item.substr(0, dash), 0, 31, low) ||
            !parseWhole(dash == std::string::npos ? item.substr(0, dash) : item.substr(dash + 1),
                        low, 31, high))
            throw UsageError{"levels are 0 to 31 and ranges a-b joined by +, all, none or 0x..., "
                             "not \"" + levels + "\""};
        for (long long level = low; level <= high; ++level)
            mask |= 1u << level;
        if (plus == std::string::npos)
            break;
        at = plus + 1;
    }
    return mask;
}

// One signal to the node's trace control process, and its answer.
union SIGNAL* traceCall(PROCESS control, union SIGNAL* request, SIGSELECT answerNumber,
                        OSTIME timeout) {
    send(&request, control);
    const SIGSELECT select[] = {1, answerNumber};
    return receive_w_tmo(timeout, select);
}

int doTrace(const Arguments& args) {
    NodeConnection node(args);
    struct Rule {
        std::string pattern;
        uint32_t mask;
    };
    std::vector<Rule> rules;
    for (const std::string& item : args.positional()) {
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq >= sizeof(TraceSetMaskReq::pattern))
            throw UsageError{"\"" + item + "\" is no PATTERN=LEVELS"};
        rules.push_back({item.substr(0, eq), levelMask(item.substr(eq + 1))});
    }
    armWatchdog(std::chrono::milliseconds(node.timeout() * 3 + 5000));
    node.open(false);
    ose_adopt_thread("ulsactl_trace");
    union SIGNAL* found = alloc(sizeof(SIGSELECT), 0x7E310);
    PROCESS control = 0;
    hunt((std::string(kNodeLinkName) + "/ulsa_trace_ctl").c_str(), 0, &control, &found);
    const SIGSELECT foundOnly[] = {1, 0x7E310};
    union SIGNAL* answer = receive_w_tmo(node.timeout(), foundOnly);
    if (answer == nullptr)
        throw Failure{"the node has no trace control process"};
    control = sender(&answer);
    free_buf(&answer);
    for (const Rule& rule : rules) {
        union SIGNAL* request = alloc(sizeof(TraceSetMaskReq), TRACE_SET_MASK_REQ);
        auto* set = reinterpret_cast<TraceSetMaskReq*>(request);
        set->mask = rule.mask;
        std::memset(set->pattern, 0, sizeof set->pattern);
        std::memcpy(set->pattern, rule.pattern.data(), rule.pattern.size());
        answer = traceCall(control, request, TRACE_SET_MASK_CFM, node.timeout());
        if (answer == nullptr)
            throw Failure{"no answer from the node's trace control"};
        const int32_t result = reinterpret_cast<TraceSetMaskCfm*>(answer)->result;
        free_buf(&answer);
        if (result < 0)
            throw Failure{"the node refused the pattern \"" + rule.pattern + "\""};
        std::printf("%s = 0x%x: %d object%s\n", rule.pattern.c_str(), rule.mask, result,
                    result == 1 ? "" : "s");
    }
    if (rules.empty()) {
        answer = traceCall(control, alloc(sizeof(TraceListReq), TRACE_LIST_REQ), TRACE_LIST_CFM,
                           node.timeout());
        if (answer == nullptr)
            throw Failure{"no answer from the node's trace control"};
        const OSBUFSIZE size = sigsize(&answer);
        const auto* list = reinterpret_cast<const char*>(answer);
        const std::size_t textAt = offsetof(TraceListCfm, text);
        if (size > textAt)
            std::printf("%s", std::string(list + textAt, strnlen(list + textAt, size - textAt)).c_str());
        free_buf(&answer);
    }
    ose_leave_thread();
    node.close();
    return kExitOk;
}

int doPlot(const Arguments& args) {
    if (args.positional().size() != 1)
        throw UsageError{"plot takes one sample file"};
    if (!args.has("-o"))
        throw UsageError{"plot needs -o PNG"};
    const std::string why = ulsactl::plotSampleFile(args.positional()[0], args.text("-o"));
    if (!why.empty())
        throw Failure{why};
    std::printf("%s\n", args.text("-o").c_str());
    return kExitOk;
}

struct Command {
    std::set<std::string> valued;
    std::set<std::string> flags;
    int (*run)(const Arguments&);
};

const std::map<std::string, Command>& commands() {
    static const std::set<std::string> fro = {"--ldn", "--id"};
    static const std::map<std::string, Command> table = {
        {"create", {with(kNodeOptions, {"--ldn"}), {}, doCreate}},
        {"set", {with(kNodeOptions, fro), {}, doSet}},
        {"get", {with(kNodeOptions, fro), {}, doGet}},
        {"delete", {with(kNodeOptions, fro), {}, doDelete}},
        {"capability", {with(kNodeOptions, {"--ldn", "--unit"}), {}, doCapability}},
        {"start",
         {with(kNodeOptions,
               {"--ldn", "--target-rf-port", "--ftp", "--sampling-type", "--center-frequency",
                "--displayed-bandwidth", "--resolution-bandwidth", "--sampling-timeout",
                "--sampling-interval", "--trigger-time-of-day", "--power-level"}),
          {"--wait"},
          doStart}},
        {"stop", {with(kNodeOptions, {"--ldn", "--target-rf-port"}), {}, doStop}},
        {"watch", {with(kNodeOptions, {"--seconds"}), {"--json"}, doWatch}},
        {"trace", {kNodeOptions, {}, doTrace}},
        {"plot", {{"-o"}, {}, doPlot}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const std::string name = args[0];
    const auto command = commands().find(name);
    if (command == commands().end()) {
        std::fprintf(stderr, "ulsactl: unknown command \"%s\"\n%s", name.c_str(), kUsage);
        return kExitUsage;
    }
    args.erase(args.begin());
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(helps().at(name).text, stdout);
            return kExitOk;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) { g_interrupted = true; };
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    try {
        const Arguments parsed(args, command->second.valued, command->second.flags);
        return command->second.run(parsed);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "ulsactl %s: %s\n%s", name.c_str(), error.text.c_str(),
                     helps().at(name).text);
        return kExitUsage;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "ulsactl %s: %s\n", name.c_str(), failure.text.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(kExitRefused);  // the kernel's threads may still wait for a node that is gone
    }
}
