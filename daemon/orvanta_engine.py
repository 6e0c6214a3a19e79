"""What every model engine shares with the daemon, without loading any engine."""


class EngineUnavailable(Exception):
    """The models cannot answer; the daemon's built-in engine answers instead."""
