// Keeps the fixture library non-empty before the first fixture exists.
