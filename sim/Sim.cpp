// placeholder until the first sim source lands
