#pragma once
// The body of an HTTP reply while it arrives. A body of announced length is given its whole
// room at once, with spare bytes past the end for fast JSON readers (which read whole blocks),
// and the room is mapped into memory in one go: touching tens of megabytes page by page, on
// the thread that also draws the window, costs more than receiving them. Data goes straight
// from the reply into the room, without a copy in between.

#include <QByteArray>

class QNetworkReply;

class ReplyBuffer {
 public:
  static constexpr qsizetype kReaderSlack = 64;

  // Takes what the reply has ready.
  void readFrom(QNetworkReply* reply);
  QByteArray take() { return std::move(bytes_); }

 private:
  void prepare(QNetworkReply* reply);

  QByteArray bytes_;
  bool prepared_ = false;
};
