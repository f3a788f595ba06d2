// One pawn: its route along the board's squares, its place in its base, how it walks square by
// square, and how the pawns sharing a square are spread out.
#pragma once

#include <memory>
#include <vector>

#include "model/MatchEvents.h"
#include "services/engine.h"

class SeatDice;
class IMatchScreen;
class BoardSquare;
class PlayerObject;

class BoardPawn : public eng::Component {
 public:
  eng::SoundPtr killedPawnSound;
  eng::SoundPtr inHomeSound;
  eng::SoundPtr finishSound;              // the seat's last pawn home: the player is through
  eng::GameObject* effects = nullptr;     // where the board's effects show, over the pawns
  eng::GameObject* pawnTop = nullptr;          // head of a single pawn
  eng::GameObject* pawnTopMultiple = nullptr;  // head while in a joint
  eng::GameObject* dice = nullptr;             // the owner's dice
  SeatDice* diceController = nullptr;
  BoardPawn* pawnInJoint = nullptr;
  bool mainInJoint = false;
  eng::GameObject* highlight = nullptr;
  bool isOnBoard = false;
  IMatchScreen* screen = nullptr;  // the match screen, handed over by the board controller
  std::vector<BoardSquare*> path;
  int currentPosition = -1;
  float singlePathSpeed = 0.13f;
  float MoveToStartPositionSpeed = 0.25f;
  eng::RectTransform* rect = nullptr;
  eng::Vector3 initScale{1, 1, 1};
  int index = 0;
  bool myTurn = false;
  int playerIndex = 0;
  std::vector<eng::SoundPtr> sound;  // step sounds, played in turn
  eng::Vector2 initPosition;
  bool canMakeJoint = false;
  int currentAudioSource = 0;

  void Awake() override;

  void setPlayerIndex(int i) { playerIndex = i; }
  // Pressable with its ring only while a human is the current player.
  void Highlight(bool active);
  // Back to the base (a joint partner goes too).
  void GoToBase();
  // From the base onto the start square; the caller sets `isOnBoard`.
  void GoToStartPosition();
  // Every position the step animation produces passes through here.
  virtual void UpdatePosition(eng::Vector2 pos);
  void resetScale();
  // Spreads the `otherCount` pawns listed on the square at `currentPosition` of `path`.
  void RepositionPawns(int otherCount, int currentPosition);
  // One square-to-square step; started with delay 0, 1, 2, ... so the steps of a move follow
  // each other. `last` runs the move completion when the step ends.
  eng::Routine MoveDelayed(int delay, eng::Vector2 from, eng::Vector2 to, float time, bool last, bool playSound);
  // The completion of a move, after its last step: shows what the match model said the move
  // did (captures, joints, splits, home) and, on the device that decides the current player's
  // moves, takes the turn on as the model says.
  void MoveFinished();

  // --- moves
  // Whether the match model lets this pawn move `steps` now; a movable pawn is also highlighted.
  bool CheckIfCanMove(int steps);
  // The local player's move of this pawn: announced to the room, then played.
  void MakeMove();
  // The same move without announcing it: a bot's.
  void MoveForBot();
  // A move the match session has taken already (another device's): `events` are what it did.
  void ShowMove(model::Events events);
  // Stands the pawn at a route index (-1: its base) at once, in a joint with `partner` when one
  // is given: a board laid out from the match model (a match rebuilt after the connection came
  // back).
  void PlaceAt(int position, BoardPawn* partner = nullptr, bool main = false);
  // Walks an on-board pawn forward `steps` squares.
  void MoveBySteps(int steps);
  // A bot's liking for moving this pawn `steps`, as the match model scores it.
  int GetMoveScore(int steps);

  // The route index the match model lets this pawn reach with a roll, or -1 when it may not
  // move (no highlight).
  int Destination(int roll) const;

  BoardSquare* square() const;  // the square at currentPosition, or nullptr
  eng::Button* button() const;

  // A move of this pawn has started and its completion has not run yet.
  bool moveInProgress() const { return moveInProgress_; }
  // Some pawn of the match is moving (the rules of its move are still to come).
  static bool AnyMoveInProgress();
  // A seat's pawn by its index, or nullptr when the seat or the pawn is missing.
  static BoardPawn* Of(const std::shared_ptr<PlayerObject>& seat, int index);

 private:
  // Hands the move to the match session and walks the way its model says.
  void startMove();
  // Walks the way the model's events of a move say (nothing when there are none).
  void walk(model::Events events);
  // Shows an arrival: the events of the move, once (for a joint, when both have arrived).
  void arrive(model::Events events);
  void showJoint(BoardPawn* other, BoardPawn* arriving);
  // A pawn of the same seat.
  BoardPawn* sibling(int pawnIndex) const;
  void showJointHead(bool joint);
  void playSound(const eng::SoundPtr& s);
  eng::Color colour() const;  // as the match screen painted this pawn

  // The two members of a joint walk together; the rules run once, when both have arrived,
  // whichever arrives first.
  bool moveInProgress_ = false;
  BoardPawn* movingWith_ = nullptr;
  bool arrivedFirst_ = false;
  model::Events arrival_;  // what the move under way did, shown when it arrives
};
