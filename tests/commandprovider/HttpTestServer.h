#pragma once

// A small HTTP server on 127.0.0.1 (port 0) with canned answers by path, for the network
// commands' tests; it never reaches outside the machine. Paths:
//   /text     200 with `text` as body
//   /rss      200 with `rss`;  /weather 200 with `weather`
//   /missing  404 with a short page
//   /cut      200 announcing 1000 bytes, sends 10 and closes the connection
//   /silent   reads the request and never answers
// A proxy-style request ("GET http://host/path") is answered by its path as well, so a
// test that makes this server the application's proxy sees every address asked for.
// A connection that starts with a TLS handshake (first byte 0x16) is counted and closed.

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class HttpTestServer : public QObject
{
public:
    QByteArray text = "hello from the test server";
    QByteArray rss;
    QByteArray weather;

    QStringList targets;  // request targets in arrival order, as written in the request line
    int tlsHandshakes = 0; // connections that began with a TLS record
    QList<QPointer<QTcpSocket>> silentSockets; // kept open, never answered

    HttpTestServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    QString base() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        if (buffer.isEmpty())
            return;
        if (static_cast<unsigned char>(buffer.at(0)) == 0x16) {
            ++tlsHandshakes;
            buffers.remove(socket);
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
        QByteArray status = "200 OK";
        QByteArray body;
        if (path == QLatin1String("/text") || path == QLatin1String("/"))
            body = text;
        else if (path == QLatin1String("/rss"))
            body = rss;
        else if (path == QLatin1String("/weather"))
            body = weather;
        else {
            status = "404 Not Found";
            body = "<html><body>no such page</body></html>";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};
