// The title menu and the players menu: button tests in their order, what
// each pass draws, and the cursors that carry over.
#include "game_fixture.h"

#include "console/wpad.h"
#include "img/logo.h"

namespace game_test {
namespace {

using Strings = std::vector<std::string>;

// Short names keep combinations such as DOWN | A readable in the rows of the tables.
constexpr u32 A = WPAD_BUTTON_A;
constexpr u32 B = WPAD_BUTTON_B;
constexpr u32 UP = WPAD_BUTTON_UP;
constexpr u32 DOWN = WPAD_BUTTON_DOWN;
constexpr u32 LEFT = WPAD_BUTTON_LEFT;
constexpr u32 RIGHT = WPAD_BUTTON_RIGHT;
constexpr u32 HOME = WPAD_BUTTON_HOME;
constexpr u32 PLUS = WPAD_BUTTON_PLUS;
// Buttons the title menu ignores. B and HOME are left out because both put the cursor on "Exit".
constexpr u32 OTHERS = WPAD_BUTTON_1 | WPAD_BUTTON_2 | WPAD_BUTTON_MINUS | PLUS | LEFT | RIGHT;

const Strings kNoSound = {};
// The stop logged by a cursor move. In the table below no sound has been started when it comes,
// and the log shows -1; once the sound of "Online Mode" has been started, the same stop is logged
// with 0.
const Strings kStop = {"mod-stop -1"};
const Strings kTwoStops = {"mod-stop -1", "mod-stop -1"};
// Two log entries in a fixed order: the file is set first, then started.
const Strings kWallSound = {"mod-set bounce.wav", "mod-start 0"};

// ---- Title menu -------------------------------------------------------

struct TitleCase {
    const char* name;
    // Cursor row before the pass: 0 "New game", 1 "Information", 2 "Online Mode", 3 "Exit".
    s32 row;
    u32 buttons;
    s32 row_after;
    s32 mode_after;
    // True when the pass must also reset the match: two random draws for the ball speed and player
    // 1's score back to 0.
    bool restarts;
    Strings sound;
};

// GameTest is an ordinary fixture, so the parameter interface is mixed in here to run it once per
// table row.
class TitleButtons : public GameTest, public ::testing::WithParamInterface<TitleCase> {};

// Sets the cursor directly, gives one pass a combination of buttons, and checks the state left
// behind. The outcome depends on the order in which the pass tests the buttons, so a change of
// that order shows up in the rows with two buttons.
TEST_P(TitleButtons, ActInTheirOrderOnOnePass) {
    const TitleCase& c = GetParam();
    title_selected = c.row;
    // The row and its y position are separate variables and must be set together. Rows are 20
    // pixels apart from 170, so row 3 is at 230.
    title_position = 170 + 20 * c.row;
    P1_Score = 3;
    rand_state = Draws::after(4);
    // A copy of the generator state taken before the pass. Drawing from it afterwards predicts the
    // numbers the game should have drawn.
    Draws d{rand_state};

    pass(c.buttons);

    EXPECT_EQ(title_selected, c.row_after);
    EXPECT_EQ(title_position, 170 + 20 * c.row_after);
    EXPECT_EQ(game_mode, c.mode_after);
    if (c.restarts) {
        // The x speed must be drawn before the y speed, or the two expectations get each other's
        // number. A draw of 7 would give 7 % 5 + 4 = 6 here.
        EXPECT_EQ(m.BallSpeedX, d.next() % 5 + 4);
        EXPECT_EQ(m.BallSpeedY, d.next() % 3 + 2);
        EXPECT_EQ(P1_Score, 0);
    } else {
        EXPECT_EQ(P1_Score, 3);
    }
    // Catches extra or missing draws: the states agree only if the pass drew twice on a restart
    // and not at all otherwise.
    EXPECT_EQ(rand_state, d.state);
    EXPECT_EQ(players_selected, 0);
    EXPECT_EQ(sound_events(), c.sound);
    EXPECT_EQ(backend->vsyncs, 1);
}

// The rows fix the order Down, Up, A, B. Down and Up from row 0 go to 1 and back to 0, which logs
// two stops; from row 3 Down is blocked, so Up alone moves, to 2, with one stop. A acts on the row
// the arrows have reached: Down and A on row 0 open the information screen. B comes after A, so A
// and B on row 0 still open the players menu but leave the title cursor on 3. The jump to "Exit"
// by B or HOME logs no stop.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleButtons,
    ::testing::Values(
        TitleCase{"DownMoves", 0, DOWN, 1, MODE_TITLE, false, kStop},
        TitleCase{"UpOnNewGameNothing", 0, UP, 0, MODE_TITLE, false, kNoSound},
        TitleCase{"DownOnExitNothing", 3, DOWN, 3, MODE_TITLE, false, kNoSound},
        TitleCase{"UpMoves", 3, UP, 2, MODE_TITLE, false, kStop},
        TitleCase{"DownAndAOnNewGameOpenInformation", 0, DOWN | A, 1, MODE_INFO, false, kStop},
        TitleCase{"DownAndUpOnNewGameStay", 0, DOWN | UP, 0, MODE_TITLE, false, kTwoStops},
        TitleCase{"DownAndUpOnExitMoveUp", 3, DOWN | UP, 2, MODE_TITLE, false, kStop},
        TitleCase{"UpAndAOnInformationChooseNewGame", 1, UP | A, 0, MODE_PLAYERS, true, kStop},
        TitleCase{"BPutsTheCursorOnExit", 1, B, 3, MODE_TITLE, false, kNoSound},
        TitleCase{"HomePutsTheCursorOnExit", 0, HOME, 3, MODE_TITLE, false, kNoSound},
        TitleCase{"AOnNewGame", 0, A, 0, MODE_PLAYERS, true, kNoSound},
        TitleCase{"AAndBOnNewGame", 0, A | B, 3, MODE_PLAYERS, true, kNoSound},
        TitleCase{"AOnInformation", 1, A, 1, MODE_INFO, false, kNoSound},
        TitleCase{"AAndBOnInformation", 1, A | B, 3, MODE_INFO, false, kNoSound},
        TitleCase{"AOnOnlineMode", 2, A, 2, MODE_TITLE, false, kWallSound},
        TitleCase{"OtherButtonsNothing", 1, OTHERS, 1, MODE_TITLE, false, kNoSound}),
    [](const auto& info) { return std::string(info.param.name); });

class Title : public GameTest {};

// The sound is stopped by a change of row through Up or Down, not by the press itself. B jumps
// from row 2 to 3 and Down is blocked there, so neither adds to the log; Up then goes from 3 to 2
// and logs the single stop.
TEST_F(Title, OnlineModeSoundPlaysOnUntilTheCursorReallyMoves) {
    title_selected = 2;
    title_position = 210;
    pass(A);
    // Releases A, so that the next pass sees a new press and not a held button.
    pass();
    pass(A);  // starts again from its beginning
    pass(B);  // to "Exit": not a move
    pass(DOWN);  // against the end: not a move
    pass();
    pass(UP);
    EXPECT_EQ(title_selected, 2);
    Strings expected = kWallSound;
    expected.insert(expected.end(), kWallSound.begin(), kWallSound.end());
    expected.push_back("mod-stop 0");
    EXPECT_EQ(sound_events(), expected);
}

// A button acts when it goes down, not while it is held. If a held A counted again, the second
// pass would start a match from the first row of the players menu.
TEST_F(Title, APressActsOnOneScreenOnly) {
    pass(A);
    ASSERT_EQ(game_mode, MODE_PLAYERS);
    passes(3, A);  // still held: the players cursor is on "1P VS CPU"
    EXPECT_EQ(game_mode, MODE_PLAYERS);
}

TEST_F(Title, ExitEndsTheProgramWithStatus0) {
    title_selected = 3;
    title_position = 230;
    // The death test runs the pass in a child process, so the exit does not end the test program
    // itself.
    EXPECT_EXIT(pass(A), ::testing::ExitedWithCode(0), "");
}

// Checks the frame element by element, with the cursor on row 1 so that it differs from the
// starting row. The area bounds are inclusive: a character cell is 9 by 16 pixels, so the one at
// 50, 170 reaches to 58, 185.
TEST_F(Title, DrawsEveryElement) {
    title_selected = 1;
    title_position = 190;
    pass();
    const u16* f = frame.data();
    // The logo, down to the version line that covers its last rows.
    EXPECT_TRUE(HasPicture(f, 212, 50, logo_width, logo_high, logo_img, 0, 59));
    EXPECT_TRUE(HasText(f, 248, 110, "Wii Version 1.1", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 70, 170, "New game", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 190, "Information", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 210, "Online Mode", OFF_GREY, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 230, "Exit", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK));
    EXPECT_TRUE(HasText(f, 50, 190, ">", WHITE, BOX_GREY));
    // The cursor cells of the other rows must be plain background, which shows that there is a
    // single cursor.
    for (int row : {0, 2, 3}) {
        EXPECT_TRUE(AllColour(f, 50, 170 + 20 * row, 58, 185 + 20 * row, BOX_GREY)) << row;
    }
    // The box: x 39 to 301, y 159 to 256, framed two pixels deep.
    EXPECT_TRUE(AllColour(f, 39, 159, 301, 160, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 255, 301, 256, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 159, 40, 256, WHITE));
    EXPECT_TRUE(AllColour(f, 300, 159, 301, 256, WHITE));
    // The grey strips between the frame and the text: the first row starts at 170, and the last
    // one, at 230, ends at 245.
    EXPECT_TRUE(AllColour(f, 41, 161, 299, 169, BOX_GREY));
    EXPECT_TRUE(AllColour(f, 41, 246, 299, 254, BOX_GREY));
    // One pixel outside the box on each side must still be black, so the box cannot be larger than
    // stated.
    EXPECT_TRUE(AllColour(f, 38, 150, 38, 300, BLACK));
    EXPECT_TRUE(AllColour(f, 302, 150, 302, 300, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 158, 639, 158, BLACK));
    EXPECT_TRUE(AllColour(f, 0, 257, 639, 257, BLACK));
    // Nothing else: the frame is black from the box to the credit line.
    EXPECT_TRUE(AllColour(f, 0, 258, 639, 439, BLACK));
}

// The title draws before it handles the buttons, so the pass that moves the cursor still shows the
// old row. The pause menu does it the other way round.
TEST_F(Title, CursorMoveShowsOnTheNextPass) {
    pass(DOWN);
    EXPECT_TRUE(HasText(frame.data(), 50, 170, ">", WHITE, BOX_GREY));
    pass();
    EXPECT_TRUE(HasText(frame.data(), 50, 190, ">", WHITE, BOX_GREY));
    EXPECT_TRUE(AllColour(frame.data(), 50, 170, 58, 185, BOX_GREY));
}

TEST_F(Title, PresentsTheFrameOfThePreviousPassBeforeDrawing) {
    pass();
    // A copy is needed, because the next pass draws over the frame.
    const std::vector<u16> first = frame;
    pass(DOWN);
    EXPECT_EQ(backend->shown, first);
    const std::vector<u16> second = frame;
    pass(A);  // "Information"
    EXPECT_EQ(backend->shown, second);
    ASSERT_EQ(game_mode, MODE_INFO);
    // The mode has already changed, but this pass drew the title before it handled A, so the frame
    // still holds the title.
    const std::vector<u16> last_title = frame;
    pass();
    EXPECT_EQ(backend->shown, last_title) << "the new screen first shows the old one's last frame";
    // Four passes ran, with one present and one wait for the vertical sync in each.
    EXPECT_EQ(backend->presents, 4);
    EXPECT_EQ(backend->vsyncs, 4);
}

// ---- Players menu -----------------------------------------------------

struct PlayersCase {
    const char* name;
    s32 row;
    // 2 is Easy and 3 is Hard.
    s32 difficulty;
    // Whether remote 2 is connected during the pass; "1P VS 2P" cannot be chosen without it.
    bool remote2;
    u32 buttons;
    s32 row_after;
    s32 difficulty_after;
    s32 mode_after;
    s32 players_after;  // num_players; it starts at 3 - the value a match would set
};

class PlayersButtons : public GameTest, public ::testing::WithParamInterface<PlayersCase> {};

// Works like the title test, with the difficulty and remote 2 added to the starting state. Where
// no match starts, the player count, the score and the random state must all stay as they were.
TEST_P(PlayersButtons, ActInTheirOrderOnOnePass) {
    const PlayersCase& c = GetParam();
    game_mode = MODE_PLAYERS;
    players_selected = c.row;
    players_position = 170 + 20 * c.row;
    CPU_dif = c.difficulty;
    // Starts from the other count, so that an assignment can be seen: a row that expects 1 starts
    // at 2, and one that expects 2 starts at 1. Rows with 0 expect no match and start at 1.
    const s32 players_before = c.players_after == 0 ? 1 : 3 - c.players_after;
    num_players = players_before;
    backend->remote2_present = c.remote2;
    P2_Score = 6;
    rand_state = Draws::after(8);
    Draws d{rand_state};

    pass(c.buttons);

    EXPECT_EQ(players_selected, c.row_after);
    EXPECT_EQ(players_position, 170 + 20 * c.row_after);
    EXPECT_EQ(CPU_dif, c.difficulty_after);
    EXPECT_EQ(game_mode, c.mode_after);
    if (c.mode_after == MODE_MATCH) {
        EXPECT_EQ(num_players, c.players_after);
        EXPECT_EQ(m.BallSpeedX, d.next() % 5 + 4);
        EXPECT_EQ(m.BallSpeedY, d.next() % 3 + 2);
        EXPECT_EQ(P2_Score, 0);
    } else {
        EXPECT_EQ(num_players, players_before);
        EXPECT_EQ(P2_Score, 6);
    }
    // Two draws when a match starts, none when the menu stays open or goes back to the title.
    EXPECT_EQ(rand_state, d.state);
    EXPECT_EQ(title_selected, 0);
    EXPECT_TRUE(sound_events().empty()) << "the players menu never touches the sound";
}

// The arrows act before Left, Right and A, and the selector reacts only on row 0. Down and Right
// from row 0 therefore move to row 1 and leave the difficulty at 2. Left is handled before Right,
// so both together end on 3 from either value. Left and A on Hard set 2 first and then start the
// match on Easy. "Go back" puts the cursor on 0 but keeps the difficulty.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayersButtons,
    ::testing::Values(
        PlayersCase{"DownMoves", 0, 2, false, DOWN, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"DownOnGoBackNothing", 2, 2, false, DOWN, 2, 2, MODE_PLAYERS, 0},
        PlayersCase{"UpOnTopNothing", 0, 3, false, UP, 0, 3, MODE_PLAYERS, 0},
        PlayersCase{"UpMoves", 2, 2, false, UP, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"LeftOnEasyNothing", 0, 2, false, LEFT, 0, 2, MODE_PLAYERS, 0},
        PlayersCase{"RightOnEasyHard", 0, 2, false, RIGHT, 0, 3, MODE_PLAYERS, 0},
        PlayersCase{"LeftOnHardEasy", 0, 3, false, LEFT, 0, 2, MODE_PLAYERS, 0},
        PlayersCase{"RightOnHardNothing", 0, 3, false, RIGHT, 0, 3, MODE_PLAYERS, 0},
        PlayersCase{"LeftAndRightFromEasyEndOnHard", 0, 2, false, LEFT | RIGHT, 0, 3,
                    MODE_PLAYERS, 0},
        PlayersCase{"LeftAndRightFromHardEndOnHard", 0, 3, false, LEFT | RIGHT, 0, 3,
                    MODE_PLAYERS, 0},
        PlayersCase{"DownAndRightMoveOnly", 0, 2, false, DOWN | RIGHT, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"RightOn2PNothing", 1, 2, true, RIGHT, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"LeftOnGoBackNothing", 2, 3, false, LEFT, 2, 3, MODE_PLAYERS, 0},
        PlayersCase{"AOnCpu", 0, 3, false, A, 0, 3, MODE_MATCH, 1},
        PlayersCase{"LeftAndAOnCpuPlayEasy", 0, 3, true, LEFT | A, 0, 2, MODE_MATCH, 1},
        PlayersCase{"AOn2PWithoutRemote2Nothing", 1, 2, false, A, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"AOn2PWithRemote2", 1, 2, true, A, 1, 2, MODE_MATCH, 2},
        PlayersCase{"DownAndAWithoutRemote2", 0, 2, false, DOWN | A, 1, 2, MODE_PLAYERS, 0},
        PlayersCase{"DownAndAWithRemote2", 0, 2, true, DOWN | A, 1, 2, MODE_MATCH, 2},
        PlayersCase{"AOnGoBack", 2, 3, true, A, 0, 3, MODE_TITLE, 0},
        PlayersCase{"UpAndAOnGoBackWithoutRemote2", 2, 2, false, UP | A, 1, 2, MODE_PLAYERS,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

class Players : public GameTest {
protected:
    void SetUp() override {
        // The base setup runs first, so that the mode set below is the one the test starts with.
        GameTest::SetUp();
        game_mode = MODE_PLAYERS;
    }
};

// On Easy the left arrow is grey, because there is nothing lower to choose. It is a separate text:
// two characters of 9 pixels from 181 put the rest of the selector at 199.
TEST_F(Players, DrawsEveryElementOnEasy) {
    pass();
    const u16* f = frame.data();
    EXPECT_TRUE(HasPicture(f, 212, 50, logo_width, logo_high, logo_img, 0, 59));
    EXPECT_TRUE(HasText(f, 248, 110, "Wii Version 1.1", WHITE, BLACK));
    EXPECT_TRUE(HasText(f, 70, 170, "1P VS CPU", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 190, "1P VS 2P", DISABLED_GREY, BOX_GREY));
    EXPECT_TRUE(HasText(f, 70, 210, "Go back", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 181, 170, "<<", DISABLED_GREY, BOX_GREY));
    EXPECT_TRUE(HasText(f, 199, 170, " Easy >>", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(f, 243, 440, "Coded by QuelBrix", CREDIT_GREEN, BLACK));
    EXPECT_TRUE(HasText(f, 50, 170, ">", WHITE, BOX_GREY));
    // The box: x 39 to 301, y 159 to 236.
    EXPECT_TRUE(AllColour(f, 39, 159, 301, 160, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 235, 301, 236, WHITE));
    EXPECT_TRUE(AllColour(f, 39, 159, 40, 236, WHITE));
    EXPECT_TRUE(AllColour(f, 300, 159, 301, 236, WHITE));
    EXPECT_TRUE(AllColour(f, 41, 226, 299, 234, BOX_GREY));
    EXPECT_TRUE(AllColour(f, 0, 237, 639, 237, BLACK));
    EXPECT_TRUE(AllColour(f, 302, 159, 302, 236, BLACK));
    // No warning while the cursor is elsewhere.
    EXPECT_TRUE(AllColour(f, 0, 238, 639, 439, BLACK));
}

// The cursor is on "Go back" here, so the grey arrow depends on the difficulty alone and not on
// the selected row.
TEST_F(Players, HardSelectorGreysTheRightArrow) {
    CPU_dif = 3;
    players_selected = 2;
    players_position = 210;
    pass();
    EXPECT_TRUE(HasText(frame.data(), 181, 170, "<< Hard ", WHITE, BOX_GREY));
    // "<< Hard " has eight characters, so the right arrow starts at 181 + 8 * 9 = 253.
    EXPECT_TRUE(HasText(frame.data(), 253, 170, ">>", DISABLED_GREY, BOX_GREY));
    EXPECT_TRUE(HasText(frame.data(), 50, 210, ">", WHITE, BOX_GREY));
}

// Remote 2 is looked at again while the menu is open: connecting it turns the row white, removes
// the warning and makes A work, with no cursor move in between.
TEST_F(Players, WarningAndGreyRowUntilRemote2ConnectsThenATwoPlayerMatch) {
    pass(DOWN);
    pass();
    EXPECT_TRUE(HasText(frame.data(), 70, 190, "1P VS 2P", DISABLED_GREY, BOX_GREY));
    EXPECT_TRUE(HasText(frame.data(), 140, 300, "Please connect Wiimote 2 to use this mode",
                        WARNING_RED, BLACK));
    pass(A);
    EXPECT_EQ(game_mode, MODE_PLAYERS) << "A does nothing without remote 2";

    backend->remote2_present = true;
    // Also releases A, which was refused while remote 2 was missing; the next A is then a new
    // press.
    pass();
    EXPECT_TRUE(HasText(frame.data(), 70, 190, "1P VS 2P", WHITE, BOX_GREY));
    EXPECT_TRUE(AllColour(frame.data(), 0, 238, 639, 439, BLACK)) << "the warning is gone";
    pass(A);
    EXPECT_EQ(game_mode, MODE_MATCH);
    EXPECT_EQ(num_players, 2);

    pass();
    EXPECT_TRUE(HasText(frame.data(), 545, 415, "Player 2", WHITE, BLACK));
}

// The cursor stays on "1P VS 2P" throughout, so the changes come from the connection alone.
TEST_F(Players, WarningDisappearsWhenRemote2DropsAndComesBack) {
    backend->remote2_present = true;
    pass(DOWN);
    pass();
    EXPECT_TRUE(AllColour(frame.data(), 0, 238, 639, 439, BLACK));
    backend->remote2_present = false;
    pass();
    EXPECT_TRUE(HasText(frame.data(), 140, 300, "Please connect Wiimote 2 to use this mode",
                        WARNING_RED, BLACK));
    EXPECT_TRUE(HasText(frame.data(), 70, 190, "1P VS 2P", DISABLED_GREY, BOX_GREY));
}

// The title cursor is on "New game", so a held A that counted there would open the players menu
// again at once.
TEST_F(Players, APressOnGoBackDoesNotActOnTheTitle) {
    players_selected = 2;
    players_position = 210;
    pass(A);
    ASSERT_EQ(game_mode, MODE_TITLE);
    passes(2, A);
    EXPECT_EQ(game_mode, MODE_TITLE);
    EXPECT_EQ(title_selected, 0) << "the title cursor was where it was";
    EXPECT_EQ(players_selected, 0);
    EXPECT_EQ(players_position, 170);
}

// ---- Cursors across screens -------------------------------------------

class Cursors : public GameTest {};

// Plays a two-player match to its end and goes back in: the row, the difficulty and the player
// count must survive, while the score is reset.
TEST_F(Cursors, PlayersRowAndDifficultyCarryOverToTheNextMatch) {
    backend->remote2_present = true;
    pass(A);  // "New game"
    pass(RIGHT);  // Hard
    pass(DOWN);
    pass(A);  // "1P VS 2P"
    ASSERT_EQ(game_mode, MODE_MATCH);
    P2_Score = 9;
    // One step takes the ball to -98 - 3 = -101, out on the left, which gives player 2 the tenth
    // point and ends the match.
    m.BallX = -98;
    m.BallSpeedX = -3;
    m.BallY = 300;
    pass();  // the tenth point
    ASSERT_EQ(game_mode, MODE_TITLE);
    EXPECT_EQ(title_selected, 0);
    pass();
    pass(A);  // "New game"
    ASSERT_EQ(game_mode, MODE_PLAYERS);
    EXPECT_EQ(P2_Score, 0);
    pass();
    EXPECT_EQ(players_selected, 1);
    EXPECT_TRUE(HasText(frame.data(), 50, 190, ">", WHITE, BOX_GREY));
    EXPECT_TRUE(HasText(frame.data(), 181, 170, "<< Hard ", WHITE, BOX_GREY));
    EXPECT_EQ(num_players, 2) << "kept until the next match starts";
}

// B closes the information screen without also acting on the title, where it would put the cursor
// on "Exit" and the next A would end the program.
TEST_F(Cursors, TitleCursorStaysOnInformationAfterTheInformationScreen) {
    pass(DOWN);
    pass(A);
    ASSERT_EQ(game_mode, MODE_INFO);
    pass(B);
    ASSERT_EQ(game_mode, MODE_TITLE);
    pass(A);
    EXPECT_EQ(game_mode, MODE_INFO) << "the cursor is still on \"Information\"";
}

// A opens the screen from row 1, and B, handled later in the same pass, still moves the title
// cursor to row 3.
TEST_F(Cursors, AAndBTogetherLeaveTheTitleCursorOnExit) {
    pass(DOWN);
    pass(A | B);
    ASSERT_EQ(game_mode, MODE_INFO);
    pass();
    // This press only closes the screen. If it also reached the title, the cursor on "Exit" would
    // end the program.
    pass(A);
    ASSERT_EQ(game_mode, MODE_TITLE);
    pass();
    EXPECT_TRUE(HasText(frame.data(), 50, 230, ">", WHITE, BOX_GREY));
}

// Going back puts the players cursor on row 0, so the menu opens there next time, while the title
// cursor stays on "New game".
TEST_F(Cursors, GoBackResetsOnlyThePlayersCursor) {
    pass(A);
    pass(DOWN);
    // Releases Down; without this pass the second Down would be a held button and the cursor would
    // stay on row 1.
    pass();
    pass(DOWN);
    pass(RIGHT);  // not on "1P VS CPU": nothing
    pass(A);
    ASSERT_EQ(game_mode, MODE_TITLE);
    EXPECT_EQ(title_selected, 0);
    EXPECT_EQ(players_selected, 0);
    EXPECT_EQ(CPU_dif, 2);
    pass();
    pass(A);
    pass();
    EXPECT_TRUE(HasText(frame.data(), 50, 170, ">", WHITE, BOX_GREY));
}

}  // namespace
}  // namespace game_test
