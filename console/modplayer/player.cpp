// The module player engine.
