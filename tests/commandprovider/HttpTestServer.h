#pragma once

// A small HTTP server on 127.0.0.1 (port 0) with canned answers by path, for the network
// commands' tests; it never reaches outside the machine. Paths:
//   /text      200 with `text` as body
//   /rss       200 with `rss`;  /weather 200 with `weather`
//   /missing   404 with a short page
//   /cut       200 announcing 1000 bytes, sends 10 and closes the connection
//   /silent    reads the request and never answers
// and the hostile ones, whose bodies are made as the peer reads them, so the server itself
// holds little whatever their size:
//   /big       200 with a body of `bigSize` bytes
//   /endless   200 with a chunked body that never ends
//   /bomb      200, "Content-Encoding: gzip": `bombSize` zero bytes, compressed
//   /gzip      200, "Content-Encoding: gzip": `text`, compressed
//   /deflate   200, "Content-Encoding: deflate": `text`, compressed without the zlib header
//   /halfgzip  200, "Content-Encoding: gzip": the first half of /gzip's body, as a whole body
//   /trickle   200 with a chunked body of one byte every `trickleMs`, for ever
//   /hop/N     302 to /hop/N-1, and /hop/1 to /text: N redirects in all
//   /loop      302 to itself
//   /away      302 to `awayTarget` (an absolute address)
// A proxy-style request ("GET http://host/path") is answered by its path as well, so a
// test that makes this server the application's proxy sees every address asked for.
// A connection that starts with a TLS handshake (first byte 0x16) is counted and closed,
// or held unanswered with `holdTls`. With `useTls` (a certificate and key given) every
// connection is TLS, and the same paths are answered inside it.

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

#include <cstring>

class HttpTestServer : public QTcpServer
{
public:
    QByteArray text = "hello from the test server";
    QByteArray rss;
    QByteArray weather;
    qint64 bigSize = 64 * 1024 * 1024;
    qint64 bombSize = 64 * 1024 * 1024;
    QByteArray awayTarget;
    int trickleMs = 200;
    QByteArray bomb; // the compressed body of /bomb; made from `bombSize` when first asked for

    QStringList targets;  // request targets in arrival order, as written in the request line
    int tlsHandshakes = 0; // connections that began with a TLS record
    bool holdTls = false;  // such connections are held open, never answered
    QList<QPointer<QTcpSocket>> silentSockets; // kept open, never answered

    HttpTestServer()
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                if (useTls)
                    static_cast<QSslSocket *>(socket)->startServerEncryption();
            }
        });
    }

    bool listen() { return QTcpServer::listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return serverPort(); }
    QString base() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // Makes every connection a TLS one with this certificate and key (PEM).
    bool setTls(const QByteArray &certificatePem, const QByteArray &keyPem)
    {
        certificate = QSslCertificate(certificatePem);
        key = QSslKey(keyPem, QSsl::Ec);
        useTls = !certificate.isNull() && !key.isNull();
        return useTls;
    }

    // `size` zero bytes as one gzip member, compressed piece by piece.
    static QByteArray gzipOfZeros(qint64 size) { return compress(QByteArray(), size, 31); }
    // `data` compressed with the given zlib window bits (31 gzip, -15 raw deflate).
    static QByteArray compress(const QByteArray &data, qint64 zeros, int windowBits)
    {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
        QByteArray out;
        static char zeroBlock[64 * 1024];
        char buffer[64 * 1024];
        auto run = [&](const char *in, uInt size, int flush) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            z.avail_in = size;
            do {
                z.next_out = reinterpret_cast<Bytef *>(buffer);
                z.avail_out = sizeof buffer;
                deflate(&z, flush);
                out.append(buffer, int(sizeof buffer - z.avail_out));
            } while (z.avail_out == 0);
        };
        run(data.constData(), uInt(data.size()), Z_NO_FLUSH);
        for (qint64 left = zeros; left > 0; left -= sizeof zeroBlock)
            run(zeroBlock, uInt(qMin<qint64>(left, sizeof zeroBlock)), Z_NO_FLUSH);
        run(nullptr, 0, Z_FINISH);
        deflateEnd(&z);
        return out;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!useTls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        addPendingConnection(socket);
    }

private:
    // A body made as the peer reads it: `left` bytes more, or chunks for ever when -1.
    struct Stream
    {
        qint64 left = 0;
        bool chunked = false;
    };

    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        if (buffer.isEmpty())
            return;
        if (!useTls && static_cast<unsigned char>(buffer.at(0)) == 0x16) {
            ++tlsHandshakes;
            buffers.remove(socket);
            if (!holdTls)
                socket->disconnectFromHost();
            return;
        }
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffers.remove(socket);
        const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        targets << target;
        QString path = target;
        if (!path.startsWith(QLatin1Char('/')))
            path = QUrl(target).path();
        answer(socket, path);
    }

    void redirect(QTcpSocket *socket, const QByteArray &location)
    {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + location
                      + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        socket->disconnectFromHost();
    }

    // Writes the next pieces of a made body while the peer keeps up.
    void pump(QTcpSocket *socket)
    {
        static const QByteArray piece(64 * 1024, 'x');
        Stream &s = streams[socket];
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * piece.size()) {
            if (s.chunked) {
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            } else if (s.left > 0) {
                const qint64 n = qMin<qint64>(s.left, piece.size());
                socket->write(piece.constData(), n);
                s.left -= n;
            } else {
                streams.remove(socket);
                socket->disconnectFromHost();
                return;
            }
        }
    }

    void stream(QTcpSocket *socket, const QByteArray &headers, qint64 size, bool chunked)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "\r\n");
        streams.insert(socket, Stream{size, chunked});
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (streams.contains(socket))
                pump(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { streams.remove(socket); });
        pump(socket);
    }

    void answer(QTcpSocket *socket, const QString &path)
    {
        if (path == QLatin1String("/silent")) {
            silentSockets << socket;
            return;
        }
        if (path == QLatin1String("/cut")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n0123456789");
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        if (path == QLatin1String("/big")) {
            stream(socket, "Content-Length: " + QByteArray::number(bigSize) + "\r\n", bigSize, false);
            return;
        }
        if (path == QLatin1String("/trickle")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("1\r\nx\r\n"); });
            timer->start(trickleMs);
            return;
        }
        if (path == QLatin1String("/endless")) {
            stream(socket, "Transfer-Encoding: chunked\r\n", 0, true);
            return;
        }
        if (path == QLatin1String("/loop")) {
            redirect(socket, "/loop");
            return;
        }
        if (path == QLatin1String("/away")) {
            redirect(socket, awayTarget);
            return;
        }
        if (path.startsWith(QLatin1String("/hop/"))) {
            const int n = path.mid(5).toInt();
            redirect(socket, n > 1 ? "/hop/" + QByteArray::number(n - 1) : QByteArray("/text"));
            return;
        }
        QByteArray status = "200 OK";
        QByteArray headers;
        QByteArray body;
        if (path == QLatin1String("/text") || path == QLatin1String("/"))
            body = text;
        else if (path == QLatin1String("/rss"))
            body = rss;
        else if (path == QLatin1String("/rss.gz")) {
            headers = "Content-Encoding: gzip\r\n";
            body = compress(rss, 0, 31);
        }
        else if (path == QLatin1String("/weather"))
            body = weather;
        else if (path == QLatin1String("/bomb")) {
            if (bomb.isEmpty())
                bomb = gzipOfZeros(bombSize);
            headers = "Content-Encoding: gzip\r\n";
            body = bomb;
        } else if (path == QLatin1String("/gzip")) {
            headers = "Content-Encoding: gzip\r\n";
            body = compress(text, 0, 31);
        } else if (path == QLatin1String("/halfgzip")) {
            headers = "Content-Encoding: gzip\r\n";
            body = compress(text, 0, 31);
            body.truncate(body.size() / 2);
        } else if (path == QLatin1String("/deflate")) {
            headers = "Content-Encoding: deflate\r\n";
            body = compress(text, 0, -15);
        } else {
            status = "404 Not Found";
            body = "<html><body>no such page</body></html>";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\n" + headers + "Content-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> buffers;
    QHash<QTcpSocket *, Stream> streams;
    bool useTls = false;
    QSslCertificate certificate;
    QSslKey key;
};
