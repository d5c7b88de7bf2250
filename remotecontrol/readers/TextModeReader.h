// The reader of stream mode 0, where every receive run starts: the host
// describes a character screen of up to 160 x 160 cells message by message,
// and a status message names the stream mode to go on in.
//
// Runs only on the host receiver's task.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "foundation/core/Stream.h"
#include "remotecontrol/compression/RecordReader.h"
#include "remotecontrol/readers/HostStreamReader.h"
#include "remotecontrol/readers/TextScreen.h"
#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

// The 4-byte header of a type-240 message.
struct TextModeHeader {
  static constexpr std::size_t kBytes = 4;
  uint8_t Mode = 0;
  uint8_t Columns = 0;
  uint8_t Rows = 0;

  static TextModeHeader Decode(ByteReader& in) {
    TextModeHeader r;
    r.Mode = in.U8();
    r.Columns = in.U8();
    r.Rows = in.U8();
    in.Skip(1);
    return r;
  }
};

class TextModeReader : public IHostStreamReader {
 public:
  TextModeReader(Stream& hostStream, IRemoteScreen& screen, std::stop_token stop = {});

  // Reads and handles one message; answers 0 to stay in text mode, or the
  // mode a status message names. Format faults throw HostStreamException, a
  // stream that ends inside a message EndOfDataError.
  int32_t ReadMessage() override;

  // Null until a type-240 or type-241 message.
  const TextScreen* Screen() const { return textScreen_.get(); }
  const TextModeHeader& Header() const { return header_; }

 private:
  void ReadRowUpdate();
  void ReadHeader();
  void ReadNotice();
  int32_t ReadStatus();
  void ReadFlaggedGroups();
  void ReadSkippedBlock();
  // Fails with HostStreamException when `source` is not a row of the text screen.
  void RequireSourceRow(int32_t source, const char* where) const;

  RecordReader reader_;
  IRemoteScreen& screen_;
  std::unique_ptr<TextScreen> textScreen_;
  TextModeHeader header_;
};

}  // namespace korvi
