#include "wayland_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace {

// What the proxy reads of the protocol: wl_display's id, and the opcodes of
// the requests and events it follows or sends.
constexpr std::uint32_t DisplayId = 1;
constexpr std::uint16_t GetRegistryRequest = 1;       // wl_display
constexpr std::uint16_t DeleteIdEvent = 1;            // wl_display
constexpr std::uint16_t BindRequest = 0;              // wl_registry
constexpr std::uint16_t GlobalEvent = 0;              // wl_registry
constexpr std::uint16_t GlobalRemoveEvent = 1;        // wl_registry
constexpr std::uint16_t GetLayerSurfaceRequest = 0;   // zwlr_layer_shell_v1
constexpr std::uint16_t ClosedEvent = 1;              // zwlr_layer_surface_v1
constexpr std::uint16_t GetXdgOutputRequest = 1;      // zxdg_output_manager_v1
constexpr std::uint16_t GetPointerRequest = 0;        // wl_seat
constexpr std::uint16_t MotionEvent = 2;              // wl_pointer
constexpr std::uint16_t NameEvent = 3;                // zxdg_output_v1, since version 2
constexpr std::uint16_t DescriptionEvent = 4;         // zxdg_output_v1, since version 2

constexpr std::size_t HeaderSize = 8;   // object id; size << 16 | opcode
// libwayland reads at most this many descriptors with one receive.
constexpr std::size_t MaxFdsPerSend = 28;
constexpr std::size_t MaxFdsPerReceive = 253;

// What one of the client's objects is, as far as the proxy cares.
enum class Kind { Registry, Output, LayerShell, LayerSurface, XdgOutputManager, XdgOutput, Seat, Pointer };

struct Object {
    Kind kind = Kind::Registry;
    std::uint32_t global = 0;   // an output's registry name
    std::uint32_t output = 0;   // a layer surface's or xdg-output's output object (0: none given)
};

// One message's arguments, read in order; `ok` turns false when one runs
// past the end.
struct Arguments {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool ok = true;

    std::uint32_t Uint()
    {
        std::uint32_t value = 0;
        if (size - at < 4) {
            ok = false;
            return 0;
        }
        std::memcpy(&value, data + at, 4);
        at += 4;
        return value;
    }
    // A string: its length with the terminating zero, then its bytes padded
    // to 4. Empty for a null string.
    std::string String()
    {
        const std::uint32_t length = Uint();
        const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~std::size_t{3};
        if (!ok || size - at < padded) {
            ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data + at), length > 0 ? length - 1 : 0);
        at += padded;
        return text;
    }
};

struct Message {
    std::uint32_t object = 0;
    std::uint16_t opcode = 0;
    Arguments arguments;
};

// A message to send: the header, then the arguments in wire form.
struct Outgoing {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(HeaderSize);

    Outgoing(std::uint32_t object, std::uint16_t opcode)
    {
        std::memcpy(bytes.data(), &object, 4);
        const std::uint32_t word = opcode;
        std::memcpy(bytes.data() + 4, &word, 4);
    }
    Outgoing& Uint(std::uint32_t value)
    {
        bytes.resize(bytes.size() + 4);
        std::memcpy(bytes.data() + bytes.size() - 4, &value, 4);
        return *this;
    }
    Outgoing& String(const std::string& text)
    {
        Uint(static_cast<std::uint32_t>(text.size() + 1));
        const std::size_t at = bytes.size();
        bytes.resize(at + ((text.size() + 1 + 3) & ~std::size_t{3}), 0);
        std::memcpy(bytes.data() + at, text.data(), text.size());
        return *this;
    }
    const std::vector<std::uint8_t>& Done()
    {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data() + 4, 4);
        word |= static_cast<std::uint32_t>(bytes.size()) << 16;
        std::memcpy(bytes.data() + 4, &word, 4);
        return bytes;
    }
};

// One direction of a connection. Whole messages only are passed on, so that
// the proxy's own events always fall between two of the compositor's. Each
// descriptor received is sent no later than the bytes that followed it.
struct Stream {
    std::vector<std::uint8_t> in;    // received, not yet a whole message
    std::vector<std::uint8_t> out;   // whole messages not yet sent
    std::uint64_t queued = 0;        // bytes ever put in `out`
    std::uint64_t sent = 0;          // bytes ever sent
    struct Fd {
        int fd = -1;
        std::uint64_t at = 0;        // where in the stream it must go at the latest
    };
    std::deque<Fd> fds;

    void Put(const std::uint8_t* bytes, std::size_t size)
    {
        out.insert(out.end(), bytes, bytes + size);
        queued += size;
    }
    void Put(const std::vector<std::uint8_t>& bytes) { Put(bytes.data(), bytes.size()); }

    ~Stream()
    {
        for (const Fd& pending : fds) {
            close(pending.fd);
        }
    }
};

struct Connection {
    int client = -1;
    int server = -1;
    Stream toServer;
    Stream toClient;
    bool clientGone = false;
    bool serverGone = false;
    std::unordered_map<std::uint32_t, Object> objects;   // by the client's ids

    ~Connection()
    {
        close(client);
        close(server);
    }
};

}  // namespace

struct WaylandProxyState {
    std::string socketPath;
    std::string swaySocketPath;
    int listener = -1;
    int wake = -1;   // an eventfd: a command or the end
    std::thread thread;

    std::mutex mutex;   // guards what follows
    bool stopping = false;
    std::vector<std::unique_ptr<Connection>> connections;
    struct Global {
        std::uint32_t name = 0;
        std::uint32_t version = 0;
    };
    std::vector<Global> outputs;        // wl_output globals, as first seen
    std::set<std::uint32_t> removed;    // output globals the clients were told are gone
};

namespace {

void Wake(WaylandProxyState& state)
{
    const std::uint64_t one = 1;
    if (write(state.wake, &one, sizeof one) < 0) {
        std::perror("wayland proxy: waking its thread");
    }
}

// Sends what `stream` holds on `fd`, as far as the socket takes it; false
// when the socket failed.
bool Flush(Stream& stream, int fd)
{
    while (!stream.out.empty()) {
        const std::size_t count = std::min(stream.fds.size(), MaxFdsPerSend);
        std::size_t length = stream.out.size();
        if (stream.fds.size() > count) {
            // The descriptors left over go with the next send, before the bytes they precede.
            length = std::clamp<std::uint64_t>(stream.fds[count].at - stream.sent, 1, length);
        }
        iovec data{stream.out.data(), length};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFdsPerSend)] = {};
        if (count > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * count);
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(CMSG_DATA(header) + i * sizeof(int), &stream.fds[i].fd, sizeof(int));
            }
        }
        const ssize_t written = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        for (std::size_t i = 0; i < count; ++i) {
            close(stream.fds.front().fd);
            stream.fds.pop_front();
        }
        stream.out.erase(stream.out.begin(), stream.out.begin() + written);
        stream.sent += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Reads what `fd` has into `stream`; false at its end or on an error.
bool Receive(Stream& stream, int fd)
{
    std::uint8_t bytes[65536];
    iovec data{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFdsPerReceive)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                stream.fds.push_back({passed, stream.queued});
            }
        }
    }
    if (received == 0 || (message.msg_flags & MSG_CTRUNC) != 0) {
        return false;   // the end, or descriptors lost
    }
    stream.in.insert(stream.in.end(), bytes, bytes + received);
    return true;
}

// Passes on the whole messages `stream` received, each that `pass` keeps;
// false when the bytes are no Wayland messages.
template <typename Pass>
bool PassMessages(Stream& stream, Pass pass)
{
    std::size_t at = 0;
    while (stream.in.size() - at >= HeaderSize) {
        std::uint32_t object = 0;
        std::uint32_t word = 0;
        std::memcpy(&object, stream.in.data() + at, 4);
        std::memcpy(&word, stream.in.data() + at + 4, 4);
        const std::size_t size = word >> 16;
        if (size < HeaderSize || size % 4 != 0) {
            return false;
        }
        if (stream.in.size() - at < size) {
            break;
        }
        Message message{object, static_cast<std::uint16_t>(word & 0xFFFF),
                        Arguments{stream.in.data() + at + HeaderSize, size - HeaderSize}};
        if (pass(message)) {
            stream.Put(stream.in.data() + at, size);
        }
        at += size;
    }
    stream.in.erase(stream.in.begin(), stream.in.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// Learns from the client's requests which objects are registries, outputs,
// the layer shell, layer surfaces and xdg-outputs.
void FollowRequest(Connection& connection, Message& message)
{
    Arguments& arguments = message.arguments;
    if (message.object == DisplayId) {
        if (message.opcode == GetRegistryRequest) {
            connection.objects[arguments.Uint()] = {Kind::Registry};
        }
        return;
    }
    const auto found = connection.objects.find(message.object);
    if (found == connection.objects.end()) {
        return;
    }
    const Kind kind = found->second.kind;
    if (kind == Kind::Registry && message.opcode == BindRequest) {
        // name, then the new id's interface, version and id.
        const std::uint32_t name = arguments.Uint();
        const std::string interface = arguments.String();
        arguments.Uint();
        const std::uint32_t id = arguments.Uint();
        if (!arguments.ok) {
            return;
        }
        if (interface == "wl_output") {
            connection.objects[id] = {Kind::Output, name};
        } else if (interface == "zwlr_layer_shell_v1") {
            connection.objects[id] = {Kind::LayerShell};
        } else if (interface == "zxdg_output_manager_v1") {
            connection.objects[id] = {Kind::XdgOutputManager};
        } else if (interface == "wl_seat") {
            connection.objects[id] = {Kind::Seat};
        }
    } else if (kind == Kind::LayerShell && message.opcode == GetLayerSurfaceRequest) {
        const std::uint32_t id = arguments.Uint();
        arguments.Uint();   // the surface
        const std::uint32_t output = arguments.Uint();
        if (arguments.ok) {
            connection.objects[id] = {Kind::LayerSurface, 0, output};
        }
    } else if (kind == Kind::Seat && message.opcode == GetPointerRequest) {
        const std::uint32_t id = arguments.Uint();
        if (arguments.ok) {
            connection.objects[id] = {Kind::Pointer};
        }
    } else if (kind == Kind::XdgOutputManager && message.opcode == GetXdgOutputRequest) {
        const std::uint32_t id = arguments.Uint();
        const std::uint32_t output = arguments.Uint();
        if (arguments.ok) {
            connection.objects[id] = {Kind::XdgOutput, 0, output};
        }
    }
}

// Learns from the compositor's events which outputs there are and which ids
// are free again; false for an announcement of an output the clients were
// told is gone.
bool FollowEvent(WaylandProxyState& state, Connection& connection, Message& message)
{
    Arguments& arguments = message.arguments;
    if (message.object == DisplayId) {
        if (message.opcode == DeleteIdEvent) {
            connection.objects.erase(arguments.Uint());
        }
        return true;
    }
    const auto found = connection.objects.find(message.object);
    if (found == connection.objects.end() || found->second.kind != Kind::Registry || message.opcode != GlobalEvent) {
        return true;
    }
    const std::uint32_t name = arguments.Uint();
    const std::string interface = arguments.String();
    const std::uint32_t version = arguments.Uint();
    if (!arguments.ok || interface != "wl_output") {
        return true;
    }
    const bool known = std::any_of(state.outputs.begin(), state.outputs.end(),
                                   [&](const WaylandProxyState::Global& output) { return output.name == name; });
    if (!known) {
        state.outputs.push_back({name, version});
    }
    return state.removed.count(name) == 0;
}

// The output global whose object `id` is, or 0.
std::uint32_t OutputGlobal(const Connection& connection, std::uint32_t id)
{
    const auto found = connection.objects.find(id);
    return found != connection.objects.end() && found->second.kind == Kind::Output ? found->second.global : 0;
}

// Queues for the client the message `make` gives for each object of `kind`
// that `chosen` picks, on every connection.
template <typename Choose, typename Make>
void SendToEvery(WaylandProxyState& state, Kind kind, Choose chosen, Make make)
{
    for (const auto& connection : state.connections) {
        for (const auto& [id, object] : connection->objects) {
            if (object.kind == kind && chosen(*connection, object)) {
                connection->toClient.Put(make(id));
            }
        }
    }
    Wake(state);
}

void Accept(WaylandProxyState& state)
{
    const int client = accept4(state.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    connection->server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, state.swaySocketPath.c_str(), sizeof address.sun_path - 1);
    if (connection->server < 0 ||
        connect(connection->server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("wayland proxy: connecting to sway");
        return;   // the client sees its connection end
    }
    state.connections.push_back(std::move(connection));
}

// Reads, passes on and sends what is ready on one connection; false when it
// is over (one side gone and what it said delivered).
bool Serve(WaylandProxyState& state, Connection& connection, short clientEvents, short serverEvents)
{
    if ((clientEvents & (POLLIN | POLLHUP | POLLERR)) != 0 && !connection.clientGone) {
        connection.clientGone = !Receive(connection.toServer, connection.client) ||
                                !PassMessages(connection.toServer, [&](Message& message) {
                                    FollowRequest(connection, message);
                                    return true;
                                });
    }
    if ((serverEvents & (POLLIN | POLLHUP | POLLERR)) != 0 && !connection.serverGone) {
        connection.serverGone = !Receive(connection.toClient, connection.server) ||
                                !PassMessages(connection.toClient, [&](Message& message) {
                                    return FollowEvent(state, connection, message);
                                });
    }
    const bool toServer = connection.serverGone || Flush(connection.toServer, connection.server);
    const bool toClient = connection.clientGone || Flush(connection.toClient, connection.client);
    if (!toServer || !toClient) {
        return false;
    }
    // One side gone: the other still gets what it said, such as a protocol error.
    return !(connection.serverGone && (connection.clientGone || connection.toClient.out.empty())) &&
           !(connection.clientGone && connection.toServer.out.empty());
}

void Run(WaylandProxyState& state)
{
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({state.wake, POLLIN, 0});
        polled.push_back({state.listener, POLLIN, 0});
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stopping) {
                return;
            }
            for (const auto& connection : state.connections) {
                // A side that is gone is neither read nor written again.
                const auto watch = [&](int fd, bool gone, const Stream& towards) {
                    const short events = static_cast<short>(POLLIN | (towards.out.empty() ? 0 : POLLOUT));
                    polled.push_back({gone ? -1 : fd, events, 0});
                };
                watch(connection->client, connection->clientGone, connection->toClient);
                watch(connection->server, connection->serverGone, connection->toServer);
            }
        }
        if (poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) {
            std::perror("wayland proxy: poll");
            return;
        }
        const std::lock_guard<std::mutex> lock(state.mutex);
        if ((polled[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            if (read(state.wake, &count, sizeof count) < 0) {
                std::perror("wayland proxy: reading its wake-up");
            }
        }
        // The connections polled come first, in order; one accepted now waits for the next round.
        const std::size_t polledConnections = (polled.size() - 2) / 2;
        std::vector<bool> over(polledConnections, false);
        for (std::size_t i = 0; i < polledConnections; ++i) {
            over[i] = !Serve(state, *state.connections[i], polled[2 + 2 * i].revents, polled[3 + 2 * i].revents);
        }
        for (std::size_t i = polledConnections; i-- > 0;) {
            if (over[i]) {
                state.connections.erase(state.connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if ((polled[1].revents & POLLIN) != 0) {
            Accept(state);
        }
    }
}

}  // namespace

bool StartWaylandProxy(WaylandProxy& proxy, const SwayCompositor& sway)
{
    static std::atomic<int> made{0};
    proxy.socket = "proxy-" + std::to_string(++made);
    auto state = std::make_unique<WaylandProxyState>();
    state->socketPath = sway.runtimeDir + "/" + proxy.socket;
    state->swaySocketPath = sway.runtimeDir + "/" + sway.socket;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (state->socketPath.size() >= sizeof address.sun_path ||
        state->swaySocketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "wayland proxy: the socket's path is too long: %s\n", state->socketPath.c_str());
        return false;
    }
    std::strncpy(address.sun_path, state->socketPath.c_str(), sizeof address.sun_path - 1);
    state->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->listener < 0 || state->wake < 0 ||
        bind(state->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(state->listener, 16) != 0) {
        std::perror("wayland proxy: making its socket");
        close(state->listener);
        close(state->wake);
        unlink(state->socketPath.c_str());
        return false;
    }
    proxy.state = state.release();
    proxy.state->thread = std::thread(Run, std::ref(*proxy.state));
    return true;
}

void StopWaylandProxy(WaylandProxy& proxy)
{
    if (proxy.state == nullptr) {
        return;
    }
    WaylandProxyState& state = *proxy.state;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
    }
    Wake(state);
    state.thread.join();
    state.connections.clear();
    close(state.listener);
    close(state.wake);
    unlink(state.socketPath.c_str());
    delete proxy.state;
    proxy.state = nullptr;
}

std::vector<std::string> ProxiedEnvironment(const WaylandProxy& proxy)
{
    return {"WAYLAND_DISPLAY=" + proxy.socket};
}

std::vector<std::uint32_t> ProxiedOutputs(const WaylandProxy& proxy)
{
    const std::lock_guard<std::mutex> lock(proxy.state->mutex);
    std::vector<std::uint32_t> names;
    for (const WaylandProxyState::Global& output : proxy.state->outputs) {
        names.push_back(output.name);
    }
    return names;
}

void RemoveOutput(WaylandProxy& proxy, std::uint32_t name, const PointerMotion* motion)
{
    WaylandProxyState& state = *proxy.state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.removed.insert(name);
    for (const auto& connection : state.connections) {
        for (const auto& [id, object] : connection->objects) {
            if (object.kind == Kind::Registry) {
                connection->toClient.Put(Outgoing(id, GlobalRemoveEvent).Uint(name).Done());
            }
        }
        for (const auto& [id, object] : connection->objects) {
            if (object.kind == Kind::Pointer && motion != nullptr) {
                // wl_fixed_t: 24.8 fixed point.
                connection->toClient.Put(Outgoing(id, MotionEvent)
                                             .Uint(0)
                                             .Uint(static_cast<std::uint32_t>(motion->x * 256))
                                             .Uint(static_cast<std::uint32_t>(motion->y * 256))
                                             .Done());
            }
        }
    }
    Wake(state);
}

void RestoreOutput(WaylandProxy& proxy, std::uint32_t name)
{
    WaylandProxyState& state = *proxy.state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.removed.erase(name);
    const auto output = std::find_if(state.outputs.begin(), state.outputs.end(),
                                     [&](const WaylandProxyState::Global& seen) { return seen.name == name; });
    if (output == state.outputs.end()) {
        return;   // never announced: no version to announce it at
    }
    const std::uint32_t version = output->version;
    SendToEvery(
        state, Kind::Registry, [](const Connection&, const Object&) { return true; },
        [&](std::uint32_t registry) {
            return Outgoing(registry, GlobalEvent).Uint(name).String("wl_output").Uint(version).Done();
        });
}

void CloseLayerSurfaces(WaylandProxy& proxy, std::uint32_t outputName)
{
    WaylandProxyState& state = *proxy.state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    SendToEvery(
        state, Kind::LayerSurface,
        [&](const Connection& connection, const Object& surface) {
            return OutputGlobal(connection, surface.output) == outputName;
        },
        [](std::uint32_t surface) { return Outgoing(surface, ClosedEvent).Done(); });
}

void CloseAllLayerSurfaces(WaylandProxy& proxy)
{
    WaylandProxyState& state = *proxy.state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    SendToEvery(
        state, Kind::LayerSurface, [](const Connection&, const Object&) { return true; },
        [](std::uint32_t surface) { return Outgoing(surface, ClosedEvent).Done(); });
}

void NameXdgOutputs(WaylandProxy& proxy)
{
    WaylandProxyState& state = *proxy.state;
    const std::lock_guard<std::mutex> lock(state.mutex);
    for (const auto& connection : state.connections) {
        for (const auto& [id, object] : connection->objects) {
            if (object.kind == Kind::XdgOutput) {
                const std::string name = "PROXIED-" + std::to_string(OutputGlobal(*connection, object.output));
                connection->toClient.Put(Outgoing(id, NameEvent).String(name).Done());
                connection->toClient.Put(Outgoing(id, DescriptionEvent).String("seen through a proxy").Done());
            }
        }
    }
    Wake(state);
}
