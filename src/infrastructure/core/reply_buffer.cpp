/*
 * Collects a reply's body piece by piece in one byte array. The first read sizes the room from the
 * announced length; later reads append to it.
 */
#include "infrastructure/core/reply_buffer.h"

#include <QNetworkReply>
#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older kernels refuse it, which is harmless
#endif
#endif

namespace {

// Below this, mapping page by page is cheap enough.
constexpr qint64 kPopulateFrom = qint64(1) << 20;

void mapInAtOnce(char* data, qsizetype size) {
#ifdef __linux__
  // Only whole pages inside the room are mapped: the start is rounded up and the end down. With
  // 4096-byte pages, 0x3000 bytes at 0x1010 give 0x2000 to 0x4000.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + static_cast<std::uintptr_t>(size)) & ~(page - 1);
  // Only maps pages in; the contents stay as they are.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  Q_UNUSED(data);
  Q_UNUSED(size);
#endif
}

}  // namespace

void ReplyBuffer::prepare(QNetworkReply* reply) {
  prepared_ = true;
  const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  // Without a usable length nothing is reserved, and the array grows as data arrives.
  if (length <= 0 || length >= (qint64(1) << 31) - kReaderSlack) return;
  bytes_.reserve(length + kReaderSlack);
  if (length >= kPopulateFrom) mapInAtOnce(bytes_.data(), bytes_.capacity());
}

void ReplyBuffer::readFrom(QNetworkReply* reply, qint64 most) {
  if (!prepared_) prepare(reply);
  const qint64 available = std::min(reply->bytesAvailable(), most);
  if (available <= 0) return;
  const qsizetype before = bytes_.size();
  bytes_.resize(before + available);
  const qint64 got = reply->read(bytes_.data() + before, available);
  // The read may give fewer bytes than asked, or -1 on failure; the unused tail is cut off.
  bytes_.resize(before + (got > 0 ? got : 0));
}
