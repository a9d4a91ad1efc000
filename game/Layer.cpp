// Keeps the game layer a library target while it is still small.
