#pragma once
// The body of an HTTP reply while it arrives. A body of announced length is given its whole
// room at once, with spare bytes past the end for fast JSON readers (which read whole blocks),
// and the room is mapped into memory in one go: touching tens of megabytes page by page, on
// the thread that also draws the window, costs more than receiving them. Data goes straight
// from the reply into the room, without a copy in between, a piece at a time, so the window
// gets its turn between pieces.

#include <QByteArray>

class QNetworkReply;

class ReplyBuffer {
 public:
  static constexpr qsizetype kReaderSlack = 64;
  // Taken at a time; about 3 ms of copying here.
  static constexpr qint64 kLargestPiece = qint64(1) << 20;

  // Takes what the reply has ready, at most `most` bytes.
  void readFrom(QNetworkReply* reply, qint64 most = kLargestPiece);
  QByteArray take() { return std::move(bytes_); }

 private:
  void prepare(QNetworkReply* reply);

  QByteArray bytes_;
  bool prepared_ = false;
};
