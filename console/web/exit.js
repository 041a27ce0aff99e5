// The game's exit(status) on a page (see exit.cpp): the run is finished and
// the game's thread sleeps where it called exit, never woken, so that the
// picture and the state stay for the page to read.
Module['quit'] = function (status, toThrow) {
  // The runtime comes here too when main first switches to the game's
  // fiber (main then seems to return): no code of the game's is running
  // then, and the runtime's own ending is the right one.
  if (!Asyncify.exportCallStack.length) throw toThrow;
  _tarv_game_exit(status);
  Asyncify.handleSleep(function () {});
};
