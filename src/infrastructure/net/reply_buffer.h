#pragma once
// The body of an HTTP reply while it arrives. Data goes straight from the reply into the
// buffer, without a copy in between, a piece at a time, so the window gets its turn between
// pieces. The buffer keeps spare bytes past the end for fast JSON readers (which read whole
// blocks).
//
// An announced length is a hint, not a promise: it reserves room only up to a cap, and memory
// is taken as bytes arrive. Big bodies are mapped into memory several megabytes at a time just
// ahead of the data: touching tens of megabytes page by page, on the thread that also draws the
// window, costs more than receiving them. A body past the limit is refused.

#include <QByteArray>

class QNetworkReply;

class ReplyBuffer {
 public:
  static constexpr qsizetype kReaderSlack = 64;
  // Taken at a time; about 3 ms of copying here.
  static constexpr qint64 kLargestPiece = qint64(1) << 20;
  // The most room an announced length reserves before the bytes are there: above the largest
  // real reply (the servers feed of 50,000 servers is under 40 MB), so that one is never copied
  // to grow.
  static constexpr qint64 kLargestReservation = qint64(64) << 20;

  // `limit`: the most bytes of body taken.
  explicit ReplyBuffer(qint64 limit) : limit_(limit) {}

  // Takes what the reply has ready, at most `most` bytes. False, taking nothing, when the body
  // with what still waits in the reply would pass the limit.
  bool readFrom(QNetworkReply* reply, qint64 most = kLargestPiece);
  qsizetype size() const { return bytes_.size(); }
  QByteArray take() { return std::move(bytes_); }

 private:
  void prepare(QNetworkReply* reply);
  // Room for `size` bytes plus the slack, mapped into memory up to there.
  void makeRoom(qsizetype size);

  QByteArray bytes_;
  qint64 limit_;
  bool prepared_ = false;
  bool mapAhead_ = false;
  qsizetype mapped_ = 0;  // the start of the room is in memory up to here
};
