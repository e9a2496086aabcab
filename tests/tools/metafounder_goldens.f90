! Goldens of the metafounder set-up test (tests/pedigree/metafounders_test.cpp): the saved
! inbreeding file of the fixture pedigree and the Scale_k line, written with gfortran's
! edit descriptors. F values are the hand results of the fixture (see the test).
! Needs gfortran (Debian). Run: gfortran metafounder_goldens.f90 -o g && ./g
program metafounder_goldens
  implicit none
  real(8) :: f(7) = (/ 0.15d0, 0.4d0, 0.3d0, 0.275d0, 0.1875d0, -0.2d0, -0.4d0 /)
  integer :: i, flag
  do i = 1, 7
    flag = 0
    if (i > 5) flag = 1
    write(*, '(i0,1x,g16.8,1x,i0)') i, f(i), flag
  end do
  write(*, '(a,g12.4)') ' * Scale_k =', 0.85d0
  write(*, '(3x,100g12.4)') 0.8d0, 0.3d0
end program
