// Deciphers the records of a log one after another and judges each by everything the record
// format lets a reader check, since the records carry no checksum of their own:
//   - the pad byte 0x01 after the 63 payload bytes;
//   - text first, then zero padding only: a line's text holds no zero byte, and only its last
//     piece is padded, so a payload is text followed by zeros and never begins with one;
//   - well-formed UTF-8: a character cut at a record boundary must be finished by the next
//     record's first bytes, and a padded piece ends its line on a whole character.
// A wrong key fails these checks in practice every time, a damaged 16-byte block nearly always.
// A whole record dropped, moved, repeated or swapped passes them, unless a character cut at its
// edge no longer fits together: nothing in a record says where it belongs.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "Common/LogFileFormat.h"
#include "cipher/aes.h"

namespace logread {

// Where the checker's verdicts go, in file order.
class RecordReceiver {
 public:
  virtual ~RecordReceiver() = default;
  // A good record: its payload as deciphered (63 bytes, zero padding included) and the text it
  // adds to its line (without the padding, and without the bytes of a character whose other
  // part was lost with a bad neighbour, which could not be shown as text).
  virtual void GoodRecord(std::size_t index, std::span<const BYTE> payload,
                          std::string_view text) = 0;
  virtual void BadRecord(std::size_t index) = 0;
};

class RecordChecker {
 public:
  RecordChecker(const LogSessionKey& sessionKey, RecordReceiver& receiver);
  ~RecordChecker();
  RecordChecker(const RecordChecker&) = delete;
  RecordChecker& operator=(const RecordChecker&) = delete;

  // The next whole record of the file. A record that ends inside a character is judged together
  // with the next one, so its verdict comes with that record's (or with Finish); the record
  // before it, should it finish that one's last character, is given only then too. So no text
  // is given before every record it needs is judged for good.
  void Add(std::span<const BYTE, kLogRecordSize> record);
  // No more records: gives the verdict still owed.
  void Finish();

 private:
  // What a deciphered record looks like on its own.
  struct Piece {
    std::size_t index = 0;
    std::array<BYTE, kLogRecordSize> plain{};
    bool valid = false;
    std::size_t head = 0;       // leading bytes that finish a character begun before
    std::size_t textEnd = 0;    // where the zero padding starts (63 without padding)
    std::size_t tailStart = 0;  // where an unfinished last character starts (textEnd if none)
    std::size_t owed = 0;       // bytes that character still needs from the next record
    BYTE nextLow = 0;           // the range the first owed byte must lie in
    BYTE nextHigh = 0;
    bool keepHead = true;       // false after a bad record: the head finishes a lost character
  };
  static void Analyse(Piece& piece);
  // Does `next` finish the character that `held` leaves unfinished?
  static bool Finishes(const Piece& held, const Piece& next);
  // A record found good so far: given on, or held while it ends inside a character.
  void Accept(const Piece& piece);
  // The held record is good, but the character it ends with is lost.
  void KeepWithoutTail(const Piece& held);
  void RejectHeld(const Piece& held);
  // Gives the record whose last character the held one finished, now that the held one's
  // verdict is final: with that character only when the held record is good.
  void GiveFinished(bool heldIsGood);
  // `keepTail`: the next record finished the piece's last character.
  void Give(const Piece& piece, bool keepTail);
  void Reject(std::size_t index);

  AesContext context_{};
  RecordReceiver& receiver_;
  std::size_t next_ = 0;  // the index of the next record
  // What the next record may start with: at the start and after a good record it must start a
  // character; after a bad one, bytes that finish a lost character are dropped.
  bool afterBadRecord_ = false;
  // A good-looking record that ends inside a character, waiting for the next.
  std::optional<Piece> held_;
  // A good record whose last character the held record finishes. It waits with it: should the
  // held record be refused after all, that character must not be shown half.
  std::optional<Piece> finished_;
};

}  // namespace logread
