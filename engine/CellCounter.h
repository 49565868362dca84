#pragma once
// The image-analysis engine: Corvane::CellCounter and Corvane::TObj.
