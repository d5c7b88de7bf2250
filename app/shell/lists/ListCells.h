// The cells of the three list screens: labels for the gateway, the name, the
// user and (per list) the protocol or the recording length, and a thumbnail.
// Each cell makes its own outlets and lets them go when released.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace korvi {

// What every list cell shows.
class SessionListCell : public ui::TableViewCell {
 public:
  explicit SessionListCell(std::string reuseIdentifier);

  std::string Gateway() const { return TextOf(gateway_); }
  void SetGateway(std::string text) { SetTextOf(gateway_, std::move(text)); }
  std::string Name() const { return TextOf(name_); }
  void SetName(std::string text) { SetTextOf(name_, std::move(text)); }
  std::string Username() const { return TextOf(user_); }
  void SetUsername(std::string text) { SetTextOf(user_, std::move(text)); }
  std::optional<ui::Image> Thumbnail() const { return thumbnail_ ? thumbnail_->GetImage() : std::nullopt; }
  void SetThumbnail(const std::optional<ui::Image>& image) {
    if (thumbnail_) thumbnail_->SetImage(image);
  }
  void ClearThumbnail() {
    if (thumbnail_) thumbnail_->SetImage(std::optional<ui::Image>());
  }
  // The outlets (null once released).
  ui::Label* GatewayDisplay() const { return gateway_.get(); }
  ui::Label* NameDisplay() const { return name_.get(); }
  ui::Label* UsernameDisplay() const { return user_.get(); }
  ui::ImageView* ThumbnailDisplay() const { return thumbnail_.get(); }

  // A reused cell shows nothing of the row it showed before.
  void PrepareForReuse() override;
  // The platform tears the cell down: the outlets are let go.
  virtual void ReleaseOutlets();

 protected:
  static std::string TextOf(const std::shared_ptr<ui::Label>& label) { return label ? label->Text() : std::string(); }
  static void SetTextOf(const std::shared_ptr<ui::Label>& label, std::string text) {
    if (label) label->SetText(std::move(text));
  }
  std::shared_ptr<ui::Label> AddLabel();

 private:
  std::shared_ptr<ui::Label> gateway_;
  std::shared_ptr<ui::Label> name_;
  std::shared_ptr<ui::Label> user_;
  std::shared_ptr<ui::ImageView> thumbnail_;
};

class RecentHostsTableViewCell : public SessionListCell {
 public:
  RecentHostsTableViewCell();
  std::string ProtocolText() const { return TextOf(protocol_); }
  void SetProtocolText(std::string text) { SetTextOf(protocol_, std::move(text)); }
  ui::Label* ProtocolDisplay() const { return protocol_.get(); }
  void PrepareForReuse() override;
  void ReleaseOutlets() override;

 private:
  std::shared_ptr<ui::Label> protocol_;
};

class RecentRecordingsTableViewCell : public SessionListCell {
 public:
  RecentRecordingsTableViewCell();
  // Left as laid out: the lists do not know a recording's length.
  ui::Label* RecordingLengthDisplay() const { return length_.get(); }
  void ReleaseOutlets() override;

 private:
  std::shared_ptr<ui::Label> length_;
};

class RunningSessionsTableViewCell : public SessionListCell {
 public:
  static constexpr double kThumbnailWidth = 64;
  RunningSessionsTableViewCell();
  double ThumbnailWidth() const { return ThumbnailDisplay() ? ThumbnailDisplay()->Frame().size.width : 0; }
};

}  // namespace korvi
