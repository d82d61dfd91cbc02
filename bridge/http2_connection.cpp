// Cleartext HTTP/2 with prior knowledge on one connection, with libnghttp2. Each stream is
// one request; the reply goes out as soon as the router has it. The rest of a request that is
// still arriving then is read and dropped, so clients that keep uploading still get their
// reply; a stream that sends more than the linger limit is reset with NO_ERROR.

#include "connection.h"
#include "cors.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include <nghttp2/nghttp2.h>

#include <array>
#include <cstring>
#include <map>

namespace kavri::bridge {

namespace {

// Runs one nghttp2 server session on one socket: bytes read are fed to nghttp2, whose callbacks
// build a Stream per request id and hand heads and bodies to the router, and the frames nghttp2
// queues are written by flush. Every async handler holds a shared_ptr, so the connection lives
// until its last handler has run.
class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
public:
    Http2Connection(tcp_socket socket, std::shared_ptr<const Router> router)
        : socket_(std::move(socket)), router_(std::move(router)) {}

    ~Http2Connection() {
        // Deleting the session stops its callbacks; the Stream records go with `streams_`.
        if (session_ != nullptr) nghttp2_session_del(session_);
    }

    void start(const std::string& initial) {
        nghttp2_session_callbacks* cbs = nullptr;
        // No session could be made, so the socket is closed without a GOAWAY.
        if (nghttp2_session_callbacks_new(&cbs) != 0) return close();
        nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, &on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(cbs, &on_header);
        nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &on_frame_recv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &on_data_chunk_recv);
        nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &on_stream_close);
        // `this` becomes the user data through which the static callbacks reach the connection.
        int rv = nghttp2_session_server_new(&session_, cbs, this);
        nghttp2_session_callbacks_del(cbs);
        if (rv != 0) {
            session_ = nullptr;
            return close();
        }
        // Advertises the same limits the callbacks keep: 100 open streams and a 32 KiB header
        // list.
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kMaxHeaderBytes)},
        };
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
        // `initial` holds the preface read by the sniffer; bytes nghttp2 rejects end the
        // connection through fail, which first sends whatever was queued.
        if (!feed(initial.data(), initial.size())) return fail();
        // Sends the SETTINGS frame before the first read.
        flush();
        read();
    }

private:
    struct Stream {
        RequestHead head;
        // Counted as the HTTP/2 header list size: name plus value plus 32 for each field.
        std::size_t header_bytes = 0;
        bool head_too_large = false;
        bool reading_body = false;   // the router asked for the body and it is still coming
        bool request_done = false;   // the client ended its side of the stream
        std::string body;
        Response reply;
        std::size_t sent = 0;        // bytes of reply.body handed to nghttp2
        std::size_t dropped = 0;     // request bytes that arrived after the reply went out
        bool reset = false;
    };

    static Http2Connection& self(void* user_data) { return *static_cast<Http2Connection*>(user_data); }

    Stream* find(std::int32_t id) {
        auto it = streams_.find(id);
        return it == streams_.end() ? nullptr : it->second.get();
    }

    // ---- nghttp2 callbacks ----
    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        // Only request HEADERS make a record; frames for any other id find none and are ignored.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            auto stream = std::make_unique<Stream>();
            stream->head.host_count = 0;
            self(user_data).streams_[frame->hd.stream_id] = std::move(stream);
        }
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
        Stream* s = self(user_data).find(frame->hd.stream_id);
        if (s == nullptr || frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
        // "user-agent: curl" adds 10 + 4 + 32 = 46 bytes; past 32,768 the remaining fields are
        // skipped and the stream is answered with 431.
        s->header_bytes += namelen + valuelen + 32;
        if (s->header_bytes > kMaxHeaderBytes) s->head_too_large = true;
        if (s->head_too_large) return 0;
        std::string_view n(reinterpret_cast<const char*>(name), namelen);
        std::string v(reinterpret_cast<const char*>(value), valuelen);
        // Pseudo-headers fill the request line fields; unknown ones starting with ':' are dropped,
        // and :authority counts as exactly one Host.
        if (n == ":method") {
            s->head.method = std::move(v);
        } else if (n == ":path") {
            s->head.target = std::move(v);
        } else if (n == ":authority") {
            s->head.authority = std::move(v);
            s->head.host_count = 1;
        } else if (!n.empty() && n.front() != ':') {
            s->head.headers.push_back({std::string(n), std::move(v)});
        }
        return 0;
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        auto& c = self(user_data);
        Stream* s = c.find(frame->hd.stream_id);
        if (s == nullptr) return 0;
        // The head is complete: route it now, before any body arrives.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) c.on_request_head(frame->hd.stream_id, *s);
        // With END_STREAM on the HEADERS frame itself, on_request_head has just set reading_body,
        // so finish gets a Complete, empty body here.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
            s->request_done = true;
            if (s->reading_body) {
                s->reading_body = false;
                c.respond(frame->hd.stream_id, *s,
                          c.router_->finish(s->head, {BodyOutcome::Kind::Complete, std::move(s->body), {}}));
            }
        }
        return 0;
    }

    static int on_data_chunk_recv(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                                  std::size_t len, void* user_data) {
        auto& c = self(user_data);
        Stream* s = c.find(stream_id);
        if (s == nullptr) return 0;
        // reading_body is false once a reply went out, including after TooLarge, so later data is
        // only counted.
        if (!s->reading_body) {  // a reply already went out: the rest is dropped
            s->dropped += len;
            // Reset once only, with NO_ERROR, after 4 MiB were dropped, since the reply was
            // already complete.
            if (s->dropped > kMaxLingerBytes && !s->reset) {
                s->reset = true;
                nghttp2_submit_rst_stream(c.session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_NO_ERROR);
            }
            return 0;
        }
        // Checked before appending: with the body 10 bytes under the cap, a 20-byte chunk brings
        // TooLarge and the body is thrown away.
        if (s->body.size() + len > kMaxBodyBytes) {
            s->reading_body = false;
            s->body.clear();
            c.respond(stream_id, *s, c.router_->finish(s->head, {BodyOutcome::Kind::TooLarge, {}, {}}));
            return 0;
        }
        s->body.append(reinterpret_cast<const char*>(data), len);
        return 0;
    }

    static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
        // Erasing destroys the Stream; later frames for this id find no record.
        self(user_data).streams_.erase(stream_id);
        return 0;
    }

    static ssize_t read_reply_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* data_flags, nghttp2_data_source* source, void*) {
        auto* s = static_cast<Stream*>(source->ptr);
        // Copies from the `sent` offset; a 40,000-byte body read 16,384 at a time goes out as
        // 16,384, 16,384 and 7,232 bytes, the last with EOF.
        std::size_t n = std::min(length, s->reply.body.size() - s->sent);
        std::memcpy(buf, s->reply.body.data() + s->sent, n);
        s->sent += n;
        if (s->sent == s->reply.body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }

    // ---- requests ----
    void on_request_head(std::int32_t id, Stream& s) {
        // Without :authority the Host fields are counted, so the router sees duplicate Host fields
        // as HTTP/1.1 would show them.
        if (s.head.authority.empty()) {
            // No :authority: take the Host field, as HTTP/1.1 would.
            s.head.host_count = 0;
            for (const auto& h : s.head.headers)
                if (h.name == "host") {
                    ++s.head.host_count;
                    s.head.authority = h.value;
                }
        }
        // The 431 is built here, not by the router, with CORS taken from the part of the head that
        // was kept.
        if (s.head_too_large) {
            Response r;
            r.status = 431;
            add_cors_headers(s.head, r);
            return respond(id, s, std::move(r));
        }
        // A reply from the head alone goes out at once; otherwise the body is gathered for finish.
        if (auto reply = router_->begin(s.head)) return respond(id, s, std::move(*reply));
        s.reading_body = true;
    }

    void respond(std::int32_t id, Stream& s, Response reply) {
        s.reply = std::move(reply);
        // Taken before omit_body clears the body, so a HEAD reply states the length but sends no
        // DATA.
        const std::size_t length = s.reply.body.size();  // HEAD: the length the body would have
        if (s.reply.omit_body) s.reply.body.clear();
        std::vector<std::pair<std::string, std::string>> fields;
        fields.emplace_back(":status", std::to_string(s.reply.status));
        for (auto& h : s.reply.headers) fields.emplace_back(h.name, h.value);
        fields.emplace_back("content-length", std::to_string(length));
        std::vector<nghttp2_nv> nva;
        nva.reserve(fields.size());
        // The name/value entries point into the strings of `fields`, which live until submit
        // returns.
        for (auto& [n, v] : fields)
            nva.push_back({reinterpret_cast<std::uint8_t*>(n.data()), reinterpret_cast<std::uint8_t*>(v.data()), n.size(),
                           v.size(), NGHTTP2_NV_FLAG_NONE});
        nghttp2_data_provider provider{};
        // The provider points at the Stream, which `streams_` keeps at one address until nghttp2
        // closes it; an empty body sends headers only, ending the stream.
        provider.source.ptr = &s;
        provider.read_callback = &read_reply_body;
        bool with_body = !s.reply.body.empty();
        nghttp2_submit_response(session_, id, nva.data(), nva.size(), with_body ? &provider : nullptr);
    }

    // ---- bytes ----
    bool feed(const char* data, std::size_t n) {
        // nghttp2 runs the callbacks above synchronously inside this call; a negative result is a
        // protocol or library error.
        ssize_t rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), n);
        return rv >= 0;
    }

    void read() {
        socket_.async_read_some(boost::asio::buffer(in_),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                    // A read error or the peer closing ends the connection at
                                    // once.
                                    if (ec) return self->close();
                                    if (!self->feed(self->in_.data(), n)) return self->fail();
                                    self->flush();
                                    // Closes when nghttp2 wants neither to read nor to write, for
                                    // instance after a GOAWAY exchange.
                                    if (self->finished()) return self->close();
                                    self->read();
                                });
    }

    // Writes whatever nghttp2 has queued; one write at a time.
    void flush() {
        // `out_` is the buffer of the write in flight, so a flush during a write returns, and the
        // write's completion calls flush again.
        if (writing_ || closed_) return;
        out_.clear();
        for (;;) {
            const std::uint8_t* data = nullptr;
            ssize_t n = nghttp2_session_mem_send(session_, &data);
            if (n < 0) return close();
            if (n == 0) break;
            out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
            // Gathers at least 64 KiB at most per write; the rest waits for the next flush.
            if (out_.size() >= 64 * 1024) break;
        }
        if (out_.empty()) {
            // Nothing left to send and the session is over: close.
            if (finished()) close();
            return;
        }
        writing_ = true;
        boost::asio::async_write(socket_, boost::asio::buffer(out_),
                                 [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                                     self->writing_ = false;
                                     if (ec) return self->close();
                                     // In a protocol failure the connection closes once nghttp2
                                     // has nothing more to write, normally after the GOAWAY.
                                     if (self->failing_ && !nghttp2_session_want_write(self->session_))
                                         return self->close();
                                     self->flush();
                                 });
    }

    // A protocol error: send what nghttp2 queued (a GOAWAY), then close.
    void fail() {
        failing_ = true;
        flush();
        // Nothing was queued, so close at once.
        if (!writing_) close();
    }

    bool finished() const {
        // An async write in progress keeps the connection open even if nghttp2 is done.
        return !writing_ && nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0;
    }

    void close() {
        // Can be reached from several handlers; `closed_` also stops flush from starting a write.
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(tcp_socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp_socket socket_;
    std::shared_ptr<const Router> router_;
    nghttp2_session* session_ = nullptr;
    // unique_ptr keeps each Stream at a fixed address while the map changes, which the data
    // provider's pointer relies on.
    std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
    std::array<char, 64 * 1024> in_{};
    std::string out_;
    bool writing_ = false;
    bool failing_ = false;
    bool closed_ = false;
};

}  // namespace

void serve_http2(tcp_socket socket, std::shared_ptr<const Router> router, std::string initial) {
    // The new connection keeps itself alive through the shared_ptrs its async handlers hold.
    std::make_shared<Http2Connection>(std::move(socket), std::move(router))->start(initial);
}

}  // namespace kavri::bridge
