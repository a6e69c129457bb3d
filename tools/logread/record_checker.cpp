#include "tools/logread/record_checker.h"

#include <algorithm>

#include "platform/random/random.h"

namespace logread {
namespace {

constexpr BYTE kContinuationLow = 0x80;
constexpr BYTE kContinuationHigh = 0xBF;

bool IsContinuation(BYTE b) { return b >= kContinuationLow && b <= kContinuationHigh; }

// The length of the character a byte starts (0 when it starts none) and the range its second
// byte must lie in: well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates,
// nothing above U+10FFFF).
struct Lead {
  std::size_t length;
  BYTE low;
  BYTE high;
};

Lead LeadOf(BYTE b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, kContinuationLow, kContinuationHigh};
  if (b == 0xE0) return {3, 0xA0, kContinuationHigh};
  if (b == 0xED) return {3, kContinuationLow, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, kContinuationLow, kContinuationHigh};
  if (b == 0xF0) return {4, 0x90, kContinuationHigh};
  if (b >= 0xF1 && b <= 0xF3) return {4, kContinuationLow, kContinuationHigh};
  if (b == 0xF4) return {4, kContinuationLow, 0x8F};
  return {0, 0, 0};
}

}  // namespace

RecordChecker::RecordChecker(const LogSessionKey& sessionKey, RecordReceiver& receiver)
    : receiver_(receiver) {
  AesSetKey(&context_, sessionKey.data(), static_cast<int>(sessionKey.size()),
            AES_DIRECTION_DECRYPT);
}

RecordChecker::~RecordChecker() {
  platform::SecureZeroMemory(std::span(reinterpret_cast<BYTE*>(&context_), sizeof(context_)));
}

void RecordChecker::Add(std::span<const BYTE, kLogRecordSize> record) {
  Piece piece;
  piece.index = next_++;
  AesEcbDecrypt(&context_, piece.plain.data(), record.data(), record.size());
  Analyse(piece);
  if (held_) {
    const Piece held = *held_;
    held_.reset();
    if (!piece.valid) {
      KeepWithoutTail(held);
      Reject(piece.index);
    } else if (Finishes(held, piece)) {
      GiveFinished(true);
      finished_ = held;
      Accept(piece);
    } else if (piece.head == 0) {
      // The held record promised the rest of a character that never came.
      RejectHeld(held);
      Accept(piece);
    } else {
      // Two edges that do not fit: which one is damaged cannot be told.
      RejectHeld(held);
      Reject(piece.index);
    }
    return;
  }
  if (!piece.valid || (piece.head > 0 && !afterBadRecord_)) {
    Reject(piece.index);
    return;
  }
  piece.keepHead = !afterBadRecord_;
  Accept(piece);
}

void RecordChecker::Finish() {
  // A file may end inside a line while its writer is still at work; the unfinished character
  // cannot be shown.
  if (held_) KeepWithoutTail(*held_);
  held_.reset();
}

void RecordChecker::Analyse(Piece& piece) {
  const auto& p = piece.plain;
  piece.valid = false;
  if (p[kLogRecordPayload] != kLogRecordPad || p[0] == 0) return;
  const auto payloadEnd = p.begin() + kLogRecordPayload;
  const auto padding = std::find(p.begin(), payloadEnd, BYTE{0});
  if (!std::all_of(padding, payloadEnd, [](BYTE b) { return b == 0; })) return;
  piece.textEnd = static_cast<std::size_t>(padding - p.begin());
  const bool padded = piece.textEnd < kLogRecordPayload;

  while (piece.head < piece.textEnd && IsContinuation(p[piece.head])) ++piece.head;
  if (piece.head > 3) return;
  piece.tailStart = piece.textEnd;
  for (std::size_t i = piece.head; i < piece.textEnd;) {
    const Lead lead = LeadOf(p[i]);
    if (lead.length == 0) return;
    const std::size_t present = std::min(lead.length, piece.textEnd - i);
    for (std::size_t k = 1; k < present; ++k) {
      const BYTE low = k == 1 ? lead.low : kContinuationLow;
      const BYTE high = k == 1 ? lead.high : kContinuationHigh;
      if (p[i + k] < low || p[i + k] > high) return;
    }
    if (present < lead.length) {
      // A padded piece is the last of its line, which ends on a whole character.
      if (padded) return;
      piece.tailStart = i;
      piece.owed = lead.length - present;
      piece.nextLow = present == 1 ? lead.low : kContinuationLow;
      piece.nextHigh = present == 1 ? lead.high : kContinuationHigh;
      break;
    }
    i += lead.length;
  }
  piece.valid = true;
}

bool RecordChecker::Finishes(const Piece& held, const Piece& next) {
  return next.head == held.owed && next.plain[0] >= held.nextLow &&
         next.plain[0] <= held.nextHigh;
}

void RecordChecker::Accept(const Piece& piece) {
  if (piece.owed > 0) {
    held_ = piece;
    return;
  }
  GiveFinished(true);
  Give(piece, true);
}

void RecordChecker::KeepWithoutTail(const Piece& held) {
  GiveFinished(true);
  Give(held, false);
}

void RecordChecker::RejectHeld(const Piece& held) {
  GiveFinished(false);
  Reject(held.index);
}

void RecordChecker::GiveFinished(bool heldIsGood) {
  if (finished_) Give(*finished_, heldIsGood);
  finished_.reset();
}

void RecordChecker::Give(const Piece& piece, bool keepTail) {
  const std::size_t from = piece.keepHead ? 0 : piece.head;
  const std::size_t to = keepTail ? piece.textEnd : piece.tailStart;
  const auto* text = reinterpret_cast<const char*>(piece.plain.data());
  receiver_.GoodRecord(piece.index, std::span(piece.plain.data(), kLogRecordPayload),
                       std::string_view(text + from, to - from));
  afterBadRecord_ = false;
}

void RecordChecker::Reject(std::size_t index) {
  receiver_.BadRecord(index);
  afterBadRecord_ = true;
}

}  // namespace logread
