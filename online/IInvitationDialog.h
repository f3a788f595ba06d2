// What the hub needs of the menu's invitation dialog: the dialog lives above the hub, so the
// hub reaches it through this interface on the object registered as the invitation dialog.
#pragma once

#include <string>

class IInvitationDialog {
 public:
  virtual ~IInvitationDialog() = default;
  // `bid` is the invitation's bid as sent (shown, and checked against the coins on accepting);
  // `type` and `tableNumber` are not used.
  virtual void showInvitationDialog(int type, const std::string& name, const std::string& bid, const std::string& room,
                                    int tableNumber) = 0;
};
