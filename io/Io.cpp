// placeholder until the first io source lands
