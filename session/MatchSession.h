// One match on one device (or on a server that referees it): the seats and who sits in them,
// the match model, and the one inbox of room events with its one rule for each event: apply it
// now, let it wait for a point of the match this device has not shown yet, or refuse it with a
// reason.
//
// The session feeds the model with everything that changes the match: the local inputs (a
// roll, a chosen pawn, a clock run-out, a leave) through its operations, the room events
// through the inbox. It keeps no copy of the model's state; how far the screen has shown the
// match it asks of a `Progress`.
//
// The rule of the inbox. Room events are taken in the order they arrived (the rooms service
// gives every member of a room one order, so an event always comes after the events it
// follows from). An event that the match cannot take yet waits at the head of the inbox, and
// everything after it waits behind it, only while its point can still come on this device
// without any further room event: while a pawn still walks, before the match has begun here,
// and while a bot's turn (which every device plays by itself) stands before it. Otherwise it
// is decided at once: applied, or refused with a `Reason`. A turn end for a seat whose turn is
// not the one shown, while a person's turn is, can never come right: that person's own turn
// end would have come first. It is refused, never kept for a later turn.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/MatchModel.h"
#include "session/RoomEvents.h"

namespace session {

struct SeatSetup {
  std::string id;  // the player's ID or the bot's name; the turn order is sorted by it
  bool bot = false;
  int member = 0;  // the room member number of a human; 0 while unknown, and for bots
};

// How far the screen has shown the match. Without a screen (a referee, a test of the rules),
// `Shown` below has shown everything the moment it happened.
class Progress {
 public:
  virtual ~Progress() = default;
  // The match has begun on the screen (everybody was ready and the first turn is shown).
  virtual bool begun() const = 0;
  // The screen shows the end of the match (its finish window).
  virtual bool ended() const = 0;
  // The seat whose turn the screen shows.
  virtual int shownSeat() const = 0;
  // A pawn still walks: what its move did is still to be shown.
  virtual bool walking() const = 0;
};

enum class Verdict { Applied, Waits, Refused };

enum class Reason {
  None,
  BadPayload,      // the content is not what the code carries
  NotMatchEvent,   // a room event of the menu (a start), not of the match
  Stranger,        // the sender sits in no seat of the match
  WrongSender,     // the event names a seat (or a nickname) that is not the sender's
  NoSuchSeat,      // a seat number past the match's seats
  MatchOver,       // the match is decided
  SeatOutOfPlay,   // the seat has left (or, for a roll or a move, has its place already)
  NotItsTurn,      // it is another seat's turn, and the seat's own turn cannot come first
  AlreadyRolled,   // the seat has rolled and owes a move
  NotRolled,       // a move without the roll it moves with
  WrongSteps,      // a move with another value than the roll
  MoveNotAllowed,  // the pawn may not move with the roll
  NotDecided,      // a finish the model has not given the seat
  AlreadyShown,    // a finish already taken
  CannotRemove,    // the pawn cannot be taken off now
  InboxFull,       // more events wait than an honest room ever has in flight
};
const char* ToString(Reason reason);

struct Outcome {
  Verdict verdict = Verdict::Refused;
  Reason reason = Reason::None;
  std::string detail;  // for the log: what was refused
};

// What an applied room event asks of the screen.
struct Show {
  enum class Kind {
    Roll,           // animate the seat's dice with `roll.value`; the model took the roll
    Walk,           // walk `move.pawn` of the seat; `events` are what the move did
    Removal,        // `events` name the pawns that went back to their bases
    TurnEnd,        // the seat's turn is over: move on to the model's current seat
    Finish,         // show the seat's place (the model gave it)
    Leave,          // the seat's player left; `events` are what the model made of it
    Chat,           // a chat line in the seat's bubble
    Emoji,          // an emoji in the seat's bubble
    FriendRequest,  // the seat's player asks for friendship
  };
  Kind kind = Kind::Roll;
  int seat = -1;
  RoomEvent event;
  model::Events events;
};

// What the inbox did with one event.
struct Decision {
  uint64_t arrival = 0;  // the number Receive gave the event
  Outcome outcome;
  std::vector<Show> shows;  // one when applied
  uint8_t code = 0;         // the event's code on the wire; 0 for a member's leave
};

// What the device that plays a seat (its own player's, or a bot's on every device) does once the
// seat's roll is shown.
struct AfterRoll {
  enum class Next {
    PassTurn,       // nothing may move (or the third six): the turn ends
    MoveAlone,      // `pawn` is the only choice and moves without asking
    BotChooses,     // the bot moves `pawn`, after its thinking time
    PlayerChooses,  // the player presses one of `movable`
  };
  Next next = Next::PassTurn;
  int pawn = -1;
  std::vector<int> movable;  // the pawns to light
  bool thirdSix = false;     // PassTurn: the third six in a row forfeited the turn
};

// What that device does once the walk of the seat's move is shown.
enum class AfterWalk {
  Finished,   // the move brought the seat's last pawn home: its place is to be shown
  EndTurn,    // the turn ends
  RollAgain,  // a six, a capture or a pawn home: the seat rolls again
};

// The first and second prizes of a match of `seats` at `bid` (the winner takes the bids of two
// seats, of three in a match of four, where the second gets its bid back), kept within 32 bits.
struct Prizes {
  int first = 0;
  int second = 0;
};
Prizes PrizesFor(int seats, int bid);

// A `Progress` that has shown everything: the screenless sessions.
class Shown : public Progress {
 public:
  explicit Shown(const model::MatchModel* model = nullptr) : model_(model) {}
  bool begun() const override { return model_ && model_->phase() != model::Phase::NotStarted; }
  bool ended() const override { return model_ && model_->over(); }
  int shownSeat() const override { return model_ ? model_->current() : -1; }
  bool walking() const override { return false; }

 private:
  const model::MatchModel* model_;
};

class MatchSession {
 public:
  // Events that may wait at once; more are refused. Devices wait for each other's turns, so an
  // honest room never has more than a round of events in flight.
  static constexpr size_t kMostWaiting = 64;
  // In a refereed room every event was checked by the referee, which plays the bots at once:
  // when no person is left in play it sends the rest of the bots' match in one go.
  static constexpr size_t kMostWaitingRefereed = 16384;

  // The member number the rooms service gives a refereed room's own events.
  static constexpr int kReferee = 0;

  // `seats` in turn order; `localSeat` is this device's player (-1: nobody's, a referee).
  // `progress` may be null: then the session has shown everything the moment it happened.
  MatchSession(model::Variant variant, std::vector<SeatSetup> seats, int firstSeat, int localSeat,
               const Progress* progress = nullptr);
  MatchSession(const MatchSession&) = delete;
  MatchSession& operator=(const MatchSession&) = delete;

  const model::MatchModel& model() const { return model_; }
  // The model itself, to set up a position before play (tests, replays), never during it.
  model::MatchModel& position() { return model_; }
  void setProgress(const Progress* progress) { progress_ = progress ? progress : &shown_; }

  // --- seats
  int seatCount() const { return int(seats_.size()); }
  const SeatSetup& seat(int s) const { return seats_[size_t(s)]; }
  int localSeat() const { return local_; }
  bool isBot(int s) const { return s >= 0 && s < seatCount() && seats_[size_t(s)].bot; }
  // The seat of a room member, or -1 (no seat, a bot's, the local player's own).
  int SeatOfMember(int member) const;
  // The room told who a seat's member is (the service authenticates members; a seat's member
  // number is known once the member is seen in the room).
  void BindMember(int s, int member);

  // --- refereed rooms
  // In a refereed room the referee draws every roll: the device's own rolls come back from the
  // room (from `localMember`, the local player's member number) and the bots' from the referee
  // (member 0), which may also end any seat's turn when its clock ran out there. A device then
  // rolls nothing itself.
  void SetRefereed(int localMember);
  bool refereed() const { return refereed_; }
  // The referee's own session: what still waits after a member's event was decided can never
  // be taken there (the referee plays the bots at once); it is dropped and its decisions given.
  std::vector<Decision> DropWaiting();

  // --- bots
  // The room's shared lists of the bots' rolls and thinking times, the same on every device.
  void SetBotLists(std::vector<int32_t> rolls, std::vector<float> delays);
  // The roll and the thinking time of the bots' `step`-th action (every device counts the same
  // steps): from the shared lists, or fixed ones, the same everywhere, without them.
  int BotRoll(int step) const;
  float BotDelay(int step) const;
  bool hasBotLists() const { return !botDelays_.empty() && !botRolls_.empty(); }

  // --- readiness
  // The seats ready to play: the local player, the bots, and every seated human among the
  // members who said they are ready (each seat counts once, whoever sent it more often).
  int ReadySeats(const std::set<int>& readyMembers) const;

  // --- local input; each returns what the model did (nothing when it refused)
  model::Events Start();
  model::Events Roll(int seat, int value);
  model::Events Move(int seat, int pawn);
  model::Events TimeOut(int seat);
  model::Events Leave(int seat);
  model::Events LiftHomeLocksIfStuck();

  // --- what the device that plays a seat does next
  AfterRoll AfterRollOf(int seat) const;
  // `events` are what the seat's move did.
  AfterWalk AfterWalkOf(int seat, const model::Events& events) const;

  // --- room events
  // Takes one event from a member into the inbox: refused at once when its content or its
  // sender is wrong, otherwise waiting for `Pump` (which decides it in its turn). Chat lines,
  // emojis and friend requests need no point of the match: they are applied at once and their
  // `Show` is in the decision's shows.
  Decision Receive(uint8_t code, const Payload& payload, int sender);
  // A member sitting in `seat` left the room: waits in the inbox like the member's events.
  Decision ReceiveLeave(int seat);
  // Decides the waiting events in order: applies what the match takes now, refuses what it
  // can never take, and stops at the first that must still wait.
  std::vector<Decision> Pump();
  // The same one event at a time, for a caller that shows each applied event before the next
  // is decided (a walk that starts holds back the events after it): the next decision, or
  // nothing while the head of the inbox waits (or the inbox is empty).
  std::optional<Decision> Next();
  size_t waiting() const { return inbox_.size(); }
  // A finish the room had taken before this session was made (a match rebuilt from the
  // referee's snapshot): a later one of the seat is refused as already shown.
  void TakeShownFinish(int s) {
    if (s >= 0 && s < seatCount()) finishTaken_[size_t(s)] = true;
  }

 private:
  struct Item {
    uint64_t arrival;
    RoomEvent event;
    int seat;         // the seat the event is of (the sender's)
    bool leave = false;  // the seat's member left the room (`event` only names the seat)
  };
  Decision receive(uint8_t code, const Payload& payload, int sender);
  Decision receiveRefereed(uint64_t arrival, const RoomEvent& event, int sender);
  Decision refuse(uint64_t arrival, Reason reason, std::string detail) const;
  // A queued event refused: its description and why.
  Decision refuseItem(const Item& item, Reason reason, const std::string& why) const;
  Decision enqueue(Item item);
  // Applied, Waits or Refused, with the show when applied.
  Decision decide(const Item& item);
  Decision decideRoll(const Item& item, const session::Roll& e);
  Decision decideMove(const Item& item, const session::Move& e);
  Decision decideRemove(const Item& item, const session::Remove& e);
  Decision decideTurnEnd(const Item& item, const session::TurnEnd& e);
  Decision decideFinish(const Item& item);
  Decision decideLeave(const Item& item);
  // Whether the turn of `blocker` (which stands before the event's seat) ends here without any
  // further room event: a bot's turn does, every device plays it by itself.
  bool endsHereAlone(int blocker) const { return isBot(blocker); }
  bool playing(int s) const { return model_.seat(s).playing(); }

  model::MatchModel model_;
  std::vector<SeatSetup> seats_;
  int local_;
  Shown shown_;
  const Progress* progress_;
  std::deque<Item> inbox_;
  uint64_t arrivals_ = 0;
  std::vector<bool> finishTaken_;
  bool refereed_ = false;
  int localMember_ = 0;
  std::vector<int32_t> botRolls_;
  std::vector<float> botDelays_;
};

}  // namespace session
